// CMenu: the system menu of a window. Its items send WM_SYSCOMMAND with
// their id to the window; Alt+Space or a right click on the dialog opens it.
#pragma once

#include <memory>

#include "tool/framework/afx_types.h"
#include "tool/framework/cstring.h"

class QMenu;
class QPoint;

class CMenu {
 public:
  explicit CMenu(HWND window);
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // MF_SEPARATOR, or MF_STRING with an id and a text ('&' marks the mnemonic).
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  int GetMenuItemCount() const;
  // The item's id; 0 for a separator, -1 (as UINT) outside the menu.
  UINT GetMenuItemID(int position) const;
  CString GetMenuString(int position) const;

  // Shows the menu at `global` and sends the chosen item's command.
  void Popup(const QPoint& global);

 private:
  HWND window_;
  std::unique_ptr<QMenu> menu_;
};
