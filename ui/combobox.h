// A combo box: an edit field with a drop-down list of choices that a person may also
// ignore and type over. The closed height is the one the form asks for; the list
// drops below it.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "ui/control.h"

namespace kit {

class TComboBox : public TControl {
public:
  explicit TComboBox(TControl* parent, int id = 0);

  // Height of the items of the list (the closed field keeps the control's height): the
  // one asked for, and once the window exists the one that the system gave them.
  void SetItemHeight(int height);
  int ItemHeight() const;
  // How many items the dropped list shows before it scrolls.
  void SetDropDownCount(int count) { FDropDownCount = count; }

  void AddItem(const std::wstring& text);
  void ClearItems();
  int ItemCount() const;
  std::wstring Item(int index) const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool DroppedDown() const;

protected:
  std::wstring WindowClassName() const override { return L"ComboBox"; }
  void CreateParams(TCreateParams& p) override;
  void AfterCreate() override;
  void CommandNotify(WORD code) override;
  // CBS_* styles of the kind of combo box.
  virtual DWORD ComboStyle() const { return CBS_DROPDOWN | CBS_AUTOHSCROLL; }
  // Puts the closed height back to the designed one and makes room for the list.
  void FitHeight();
  void AskItemHeight();

  int FItemHeight = 13;
  int FDropDownCount = 8;
  int FClosedHeight = 0;

private:
  std::vector<std::wstring> FItems;  // until the window exists
};

}  // namespace kit
