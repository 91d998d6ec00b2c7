// Control objects. Each takes over an existing control window of a dialog
// (through DDX_Control) and adds the operations of its kind.
#pragma once

#include "tool/framework/window.h"

class CStatic : public CWnd {};

class CButton : public CWnd {};

class CEdit : public CWnd {};

class CTabCtrl : public CWnd {
 public:
  // Inserts item `item` (mask TCIF_TEXT: text only). Returns its index or -1.
  LONG InsertItem(UINT mask, int item, const char* text, int image, LPARAM lparam);
  BOOL GetItemRect(int item, CRect* rect) const;
  int SetCurSel(int item);
  int GetCurFocus() const;
};
