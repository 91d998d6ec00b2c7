// The window of a tab control: a row of tabs over a framed panel. The pages
// are ordinary child windows that the owner places on the panel.
#pragma once

#include <QWidget>

#include "tool/framework/afx_types.h"

class QTabBar;

class TabControlWidget : public QWidget {
 public:
  explicit TabControlWidget(QWidget* parent);

  QTabBar* tabs() const { return tabs_; }
  // Inserts a text-only item; returns its index or -1.
  int InsertItem(int index, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceTabs();
  QTabBar* tabs_;
};

// TCM_GETITEMRECT (lparam: CRect*), TCM_SETCURSEL and TCM_GETCURFOCUS sent
// to a tab control window; 0 or -1 when `window` is none.
LRESULT TabControlMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
