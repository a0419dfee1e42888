#!/bin/sh
# run_cases.sh DRIVER CONFORMANCE_DIR LIST
# Runs each listed trace case for its number of frames and compares what trace printed
# with the recorded text (line ends as \n, one final newline dropped on both sides).
driver=$1 conf=$2 list=$3
if [ -z "$conf" ] || [ ! -d "$conf/cases" ]; then
  echo "script_trace_cases skipped: no conformance folder"
  exit 77
fi
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0 total=0
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  total=$((total + 1))
  d="$conf/cases/$name"
  toml="$d/test.toml"
  out=$(sed -n 's/^output_path *= *"\(.*\)"/\1/p' "$toml")
  [ -n "$out" ] || out=output.txt
  frames=$(sed -n 's/^num_frames *= *\([0-9]*\).*/\1/p' "$toml")
  [ -n "$frames" ] || frames=1
  sed 's/\r$//' "$d/$out" | tr -d '\000' > "$tmp/want"
  (cd "$d" && timeout 20 "$driver" test.swf "$frames" 2>/dev/null) | sed 's/\r$//' > "$tmp/got"
  if [ "$(cat "$tmp/want")" != "$(cat "$tmp/got")" ]; then
    echo "FAIL $name"
    diff "$tmp/want" "$tmp/got" | head -5
    failed=$((failed + 1))
  fi
done < "$list"
echo "$((total - failed)) of $total trace cases pass"
[ "$failed" -eq 0 ]
