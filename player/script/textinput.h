// Typing into an input text field: the characters its restrict lets through, its
// maxChars, the selection and caret kept on the field's clip, and the edits keys ask
// for (Enter, Backspace, Delete, moves, the clipboard).
#pragma once

#include "player/script/host.h"
#include "player/script/machine.h"
#include "player/swf/stage.h"

#include <string>

namespace script {

// The parsed form of a restrict string: ranges that let characters in or keep them out,
// the last range holding a character deciding.
class TRestrict {
 public:
  explicit TRestrict(const std::u32string& spec);
  bool Allows(char32_t c) const;
  // c as the field takes it: itself, an ASCII letter in the other case when only that
  // case is allowed, or 0 when it is kept out.
  char32_t Filter(char32_t c) const;

 private:
  struct TRange { char32_t Lo, Hi; bool In; };
  std::vector<TRange> FRanges;
  bool FDefault = false;
};

// Text typed or pasted into the field at its selection; true when the text changed.
bool TypeIntoField(IClip& clip, swf::TTextField& f, const std::u32string& text);
// An edit of the field; clipboard is read by Paste and written by Copy and Cut. True
// when the text changed.
bool EditField(IClip& clip, swf::TTextField& f, swf::TTextControl code, std::string& clipboard);

// A link of a field's text followed: "asfunction:path,argument" calls the function at
// path (from the field's parent timeline, else a global one) with the argument; any
// other address goes to the host as getURL does.
void FollowLink(TMachine& m, IClip& field, const std::string& url, const std::string& target);

}  // namespace script
