// Building dialog windows from templates in dialog units.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>

#include "tool/framework/resources.h"

// Horizontal and vertical base units of a dialog font: a dialog unit is a
// quarter of the average character width and an eighth of the character height.
struct BaseUnits {
  int cx;
  int cy;
};

BaseUnits DialogBaseUnits(const QFont& font);
QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);
QFont DialogFont(const DialogTemplate& dialog);

// A top-level dialog window. It handles its keys as the platform's dialog
// manager does (Escape cancels; Enter presses the focused or default push
// button, or sends IDOK when there is none; Alt+Space opens the system
// menu) and turns the close box into WM_CLOSE.
class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PressDefaultButton();
};

// Makes the window of `dialog` with all its controls, hidden: a DialogWindow
// for a popup template, a plain child window of `parent` for a child one.
// Every control carries its id and style; a click of a push button sends
// WM_COMMAND with its id to the dialog window.
HWND BuildDialogWindow(const DialogTemplate& dialog, HWND parent);
