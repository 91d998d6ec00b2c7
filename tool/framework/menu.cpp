/*
 * Builds a menu on a QMenu whose items send WM_SYSCOMMAND to one window. Each action carries its
 * id as data, which GetMenuItemID reads back by position, and separators take up positions too.
 */
#include "tool/framework/menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "tool/framework/window.h"

CMenu::CMenu(HWND window) : window_(window), menu_(std::make_unique<QMenu>()) {}

CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  if (flags & MF_SEPARATOR) {
    menu_->addSeparator()->setData(0u);
    return TRUE;
  }
  QAction* action = menu_->addAction(CString(text).ToQString());
  action->setData(static_cast<UINT>(id));
  // The QPointer becomes null when the window is destroyed, so a late choice sends nothing.
  QPointer<QWidget> window = window_;
  QObject::connect(action, &QAction::triggered, menu_.get(), [window, id] {
    if (window) SendMessage(window, WM_SYSCOMMAND, id, 0);
  });
  return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(menu_->actions().size()); }

UINT CMenu::GetMenuItemID(int position) const {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return static_cast<UINT>(-1);
  return actions[position]->data().toUInt();
}

CString CMenu::GetMenuString(int position) const {
  const QList<QAction*> actions = menu_->actions();
  if (position < 0 || position >= actions.size()) return {};
  return CString::FromQString(actions[position]->text());
}

// Returns at once without waiting for a choice, so this CMenu must stay alive while the menu is
// shown.
void CMenu::Popup(const QPoint& global) { menu_->popup(global); }
