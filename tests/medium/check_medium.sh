#!/usr/bin/env bash
# The demo medium and its disc image, checked on the host:
#   check_medium.sh MEDIUM ISO VOLUME_ID EXTRACT_DIR
# Every file of the medium is there, autorun.inf starts setup.exe and names the icon
# and label, the pages declare their charset and their links resolve; the image holds
# every file under its Joliet name with the same bytes and carries the volume label.
# The image's files are left extracted (read-only, like a CD's) in EXTRACT_DIR.
set -uo pipefail
medium=${1:?medium}; iso=${2:?iso}; volid=${3:?volume id}; out=${4:?extract dir}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

expected=(
  DRELAMREC/Katalog/korvel7.htm
  DRELAMREC/Katalog/skoro.htm
  DRELAMREC/img/logo.gif
  DRELAMREC/index.htm
  KORVEL7/flashplayer6_winax.exe
  KORVEL7/korvel7.exe
  KORVEL7/korvel7.ico
  KORVEL7/menu.swf
  KORVEL7/uninstal.exe
  autorun.inf
  flashplayer6_winax.exe
  setup.exe
)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)

# --- the medium's folder
[ -d "$medium" ] || { echo "FAIL: no medium at $medium" >&2; exit 1; }
have=$(cd "$medium" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$have" = "$want" ] || fail "medium files differ:
$(diff <(echo "$want") <(echo "$have"))"
for f in setup.exe flashplayer6_winax.exe KORVEL7/korvel7.exe KORVEL7/uninstal.exe \
         KORVEL7/flashplayer6_winax.exe; do
  [ "$(head -c 2 "$medium/$f" 2>/dev/null)" = MZ ] || fail "$f is no Windows program"
done
# The shell runs the player's installer from its own folder: the same program as the
# installer's.
cmp -s "$medium/flashplayer6_winax.exe" "$medium/KORVEL7/flashplayer6_winax.exe" ||
  fail "KORVEL7/flashplayer6_winax.exe is not the medium's player installer"
[ "$(head -c 3 "$medium/KORVEL7/menu.swf" 2>/dev/null)" = FWS ] ||
  [ "$(head -c 3 "$medium/KORVEL7/menu.swf" 2>/dev/null)" = CWS ] || fail "menu.swf is no movie"
[ "$(head -c 4 "$medium/KORVEL7/korvel7.ico" | od -An -tx1 | tr -d ' ')" = 00000100 ] ||
  fail "korvel7.ico is no icon"
[ "$(head -c 4 "$medium/DRELAMREC/img/logo.gif")" = GIF8 ] || fail "logo.gif is no picture"

# --- autorun.inf: CR LF lines in the Russian ANSI code page
inf=$medium/autorun.inf
lines=$(wc -l <"$inf")
crlf=$(grep -c $'\r$' "$inf")
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "autorun.inf lines do not all end with CR LF"
text=$(iconv -f CP1251 -t UTF-8 "$inf" | tr -d '\r') || fail "autorun.inf is not CP 1251 text"
[ "$(echo "$text" | head -1)" = "[autorun]" ] || fail "autorun.inf does not begin with [autorun]"
key() { echo "$text" | sed -n "s/^$1=//Ip" | head -1; }
[ "$(key open)" = setup.exe ] || fail "autorun.inf open= is '$(key open)'"
icon=$(key icon); icon_file=${icon%%,*}
[ -n "$icon" ] && [ -f "$medium/${icon_file//\\//}" ] || fail "autorun.inf icon= '$icon' names no file"
[ "$(key label)" = "Мудрокрай" ] || fail "autorun.inf label= is '$(key label)'"

# --- the maker's pages: a charset declaration, Russian text, links that resolve
for page in $(cd "$medium" && find DRELAMREC -name '*.htm'); do
  p=$medium/$page
  grep -qi '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">' "$p" ||
    fail "$page declares no charset"
  iconv -f UTF-8 -t UTF-8 "$p" >/dev/null 2>&1 || fail "$page is not the UTF-8 it declares"
  grep -q 'а\|е\|о' "$p" || fail "$page has no Russian text"
  for link in $(grep -o '\(href\|src\)="[^"#:]*"' "$p" | sed 's/.*="\(.*\)"/\1/'); do
    [ -f "$(dirname "$p")/$link" ] || fail "$page links to missing $link"
  done
done

# --- the image
[ -s "$iso" ] || { echo "FAIL: no image at $iso" >&2; exit 1; }
vol=$(xorriso -indev "$iso" -pvd_info 2>/dev/null | sed -n "s/^Volume Id *: *//p")
[ "$vol" = "$volid" ] || fail "volume id is '$vol', not '$volid'"
# xorriso reads the Joliet tree when there is no Rock Ridge: these are the names that
# Windows shows.
joliet=$(xorriso -indev "$iso" -find / -type f 2>/dev/null | sed "s/^'\/\(.*\)'$/\1/" | LC_ALL=C sort)
[ "$joliet" = "$want" ] || fail "Joliet names differ:
$(diff <(echo "$want") <(echo "$joliet"))"
plain=$(xorriso -read_fs nojoliet -indev "$iso" -find / -type f 2>/dev/null)
echo "$plain" | grep -q "flashplayer6_winax.exe" && fail "the plain ISO 9660 tree already holds the long names"
echo "$plain" | grep -q "'/SETUP.EXE" || fail "the plain ISO 9660 tree lacks SETUP.EXE"

# The image's files, extracted, are the medium's byte for byte.
if [ -d "$out" ]; then chmod -R u+w "$out"; rm -rf "$out"; fi
xorriso -osirrox on -indev "$iso" -extract / "$out" >/dev/null 2>&1 || fail "extracting the image failed"
diff -r "$medium" "$out" >&2 || fail "the image's files differ from the medium's"
chmod -R a-w "$out"

[ $status -eq 0 ] && echo "medium and image: ${#expected[@]} files, volume $vol"
exit $status
