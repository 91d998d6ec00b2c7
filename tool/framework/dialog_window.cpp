/*
 * Turns a dialog template into Qt widgets and gives the window the platform's keyboard and closing
 * behaviour. BuildDialogWindow sets the font, derives the base units from it, sizes the window and
 * then makes each control through the CONTROL_KINDS table. At run time, button clicks, Enter,
 * Escape and the close box become WM_COMMAND or WM_CLOSE messages, so the dialog object decides
 * what happens instead of QDialog.
 */
#include "tool/framework/dialog_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>

#include "tool/framework/cstring.h"
#include "tool/framework/icon.h"
#include "tool/framework/menu.h"
#include "tool/framework/tab_control_widget.h"
#include "tool/framework/window.h"
#include "tool/framework/window_host.h"

namespace {

constexpr const char* DEFAULT_BUTTON_PROPERTY = "kvfwDefault";
constexpr int ICON_SIZE = 32;

// Adding half the denominator rounds to the nearest whole number for values that are not negative:
// 7 * 6 / 4 is 10.5 and gives 11.
int MulDiv(int value, int numerator, int denominator) {
  return (value * numerator + denominator / 2) / denominator;
}

QWidget* MakeStatic(const ControlTemplate& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(CString(control.text).ToQString());
  Qt::Alignment vertical = (control.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
  label->setAlignment(Qt::AlignLeft | vertical);
  return label;
}

QWidget* MakeIcon(const ControlTemplate& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(QPixmap::fromImage(IconImageOfSize(LoadIconResource(control.icon), ICON_SIZE)));
  return label;
}

QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setFrame((control.style & WS_BORDER) != 0);
  return edit;
}

QWidget* MakeButton(const ControlTemplate& control, QWidget* parent) {
  auto* button = new QPushButton(CString(control.text).ToQString(), parent);
  // Qt would otherwise let a focused button in a dialog take over the default role.
  button->setAutoDefault(false);
  if (control.kind == ControlKind::DEFAULT_PUSH_BUTTON) {
    button->setDefault(true);
    // PressDefaultButton finds the template's default button by this mark.
    button->setProperty(DEFAULT_BUTTON_PROPERTY, true);
  }
  int id = control.id;
  // The id is captured by value because the handler outlives this call; with the button as
  // context, the connection ends when the button is destroyed.
  QObject::connect(button, &QPushButton::clicked, button,
                   [parent, id] { SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(id), 0); });
  return button;
}

QWidget* MakeTabControl(const ControlTemplate&, QWidget* parent) {
  auto* tabs = new TabControlWidget(parent);
  WindowHost::Of(tabs)->WatchAlso(tabs->tabs());
  return tabs;
}

using ControlFactory = QWidget* (*)(const ControlTemplate&, QWidget*);

struct ControlKindEntry {
  ControlKind kind;
  ControlFactory make;
  bool takes_focus;
};

constexpr ControlKindEntry CONTROL_KINDS[] = {
    {ControlKind::STATIC_TEXT, MakeStatic, false},
    {ControlKind::ICON, MakeIcon, false},
    {ControlKind::EDIT, MakeEdit, true},
    {ControlKind::PUSH_BUTTON, MakeButton, true},
    {ControlKind::DEFAULT_PUSH_BUTTON, MakeButton, true},
    {ControlKind::TAB_CONTROL, MakeTabControl, true},
};

// Makes the first table entry that matches the control's kind; a kind without an entry produces no
// widget.
void MakeControl(const ControlTemplate& control, QWidget* parent, const BaseUnits& units) {
  for (const ControlKindEntry& entry : CONTROL_KINDS) {
    if (entry.kind != control.kind) continue;
    QWidget* widget = entry.make(control, parent);
    QRect place = DialogUnitsToPixels(units, control.x, control.y, control.cx, control.cy);
    // Icons are drawn at a fixed pixel size, so the template's extent, which scales with the font,
    // is not used.
    if (control.kind == ControlKind::ICON) place.setSize(QSize(ICON_SIZE, ICON_SIZE));
    widget->setGeometry(place);
    if (entry.takes_focus && (control.style & WS_TABSTOP) == 0) {
      // Without WS_TABSTOP the Tab key skips the control, but a click can still focus it.
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    // An explicitly hidden child stays hidden when its parent is shown; the others appear together
    // with the parent.
    if ((control.style & WS_VISIBLE) == 0) widget->setVisible(false);
    WindowHost* host = WindowHost::Of(widget);
    host->control_id = control.id;
    host->style = control.style;
    return;
  }
}

Qt::WindowFlags PopupFlags(DWORD style) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  // WS_CAPTION combines several bits, among them WS_BORDER, so the whole mask is compared; a
  // border alone must not add a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

}  // namespace

// The width is the average letter width, rounded to nearest. Dividing the width of 52 letters by
// 26 gives twice the average, and the last step halves it: 338 pixels give 13, then (13 + 1) / 2 =
// 7.
BaseUnits DialogBaseUnits(const QFont& font) {
  static const QString ALPHABET = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  QFontMetrics metrics(font);
  int average = (metrics.horizontalAdvance(ALPHABET) / 26 + 1) / 2;
  return {average, metrics.height()};
}

// Horizontally 4 dialog units make one average character width, vertically 8 make one font height.
// With base units of 6 by 13, a size of 50 by 14 becomes 75 by 23 pixels.
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
  return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
               MulDiv(cy, units.cy, 8));
}

QFont DialogFont(const DialogTemplate& dialog) {
  QFont font(QString::fromLatin1(dialog.font));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(dialog.point_size);
  return font;
}

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent) {}

// QDialog's own handler is not called, so Escape does not reject the dialog behind the dialog
// object's back. Enter on the number pad carries KeypadModifier, which is why that still counts as
// plain.
void DialogWindow::keyPressEvent(QKeyEvent* event) {
  bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (event->key() == Qt::Key_Escape && plain) {
    SendMessage(this, WM_COMMAND, IDCANCEL, 0);
  } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    PressDefaultButton();
  } else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
    if (CMenu* menu = GetSystemMenu(this, FALSE)) menu->Popup(mapToGlobal(QPoint(0, 0)));
  } else {
    event->ignore();
  }
}

// A usable focused button wins over the default one; IDOK is sent only when no visible default
// button exists.
void DialogWindow::PressDefaultButton() {
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
      focused != nullptr && focused->isEnabled() && focused->isVisible()) {
    focused->click();
    return;
  }
  for (QPushButton* button : findChildren<QPushButton*>()) {
    // The search also reaches buttons in nested child windows, so a default button on a hidden
    // page has to be passed over.
    if (!button->property(DEFAULT_BUTTON_PROPERTY).toBool() || !button->isVisible()) continue;
    // A disabled default button still ends the search, so Enter then does nothing rather than
    // sending IDOK.
    if (button->isEnabled()) button->click();
    return;
  }
  SendMessage(this, WM_COMMAND, IDOK, 0);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps Qt from hiding the window itself; the WM_CLOSE handler decides
  // whether it ends.
  event->ignore();
  SendMessage(this, WM_CLOSE, 0, 0);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (CMenu* menu = GetSystemMenu(this, FALSE)) menu->Popup(event->globalPos());
}

HWND BuildDialogWindow(const DialogTemplate& dialog, HWND parent) {
  bool child = (dialog.style & WS_CHILD) != 0;
  QWidget* window = child ? new QWidget(parent) : new DialogWindow(parent);
  if (!child) {
    window->setWindowFlags(PopupFlags(dialog.style));
    if (dialog.caption != nullptr) window->setWindowTitle(CString(dialog.caption).ToQString());
  }
  // Keeps a child window from appearing with its parent before the caller shows it.
  window->setVisible(false);
  QFont font = DialogFont(dialog);
  // Controls made below inherit this font, the same one their positions are measured with.
  window->setFont(font);
  BaseUnits units = DialogBaseUnits(font);
  QSize size = DialogUnitsToPixels(units, 0, 0, dialog.cx, dialog.cy).size();
  if (child) {
    window->resize(size);
  } else {
    window->setFixedSize(size);
  }
  WindowHost::Of(window)->style = dialog.style;
  for (const ControlTemplate& control : dialog.controls) MakeControl(control, window, units);
  return window;
}
