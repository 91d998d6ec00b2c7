#include "tool/framework/tab_control_widget.h"

#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

namespace {

constexpr int TAB_ROW_MARGIN = 2;

}  // namespace

TabControlWidget::TabControlWidget(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  PlaceTabs();
}

int TabControlWidget::InsertItem(int index, const QString& text) {
  int inserted = tabs_->insertTab(index, text);
  PlaceTabs();
  return inserted;
}

void TabControlWidget::PlaceTabs() {
  QSize hint = tabs_->sizeHint();
  tabs_->setGeometry(TAB_ROW_MARGIN, TAB_ROW_MARGIN, width() - 2 * TAB_ROW_MARGIN, hint.height());
}

void TabControlWidget::resizeEvent(QResizeEvent*) { PlaceTabs(); }

void TabControlWidget::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  int top = tabs_->count() > 0 ? tabs_->geometry().bottom() + 1 : 0;
  frame.rect = QRect(0, top, width(), height() - top);
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

LRESULT TabControlMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* control = dynamic_cast<TabControlWidget*>(window);
  if (control == nullptr) return message == TCM_GETITEMRECT ? 0 : -1;
  QTabBar* tabs = control->tabs();
  switch (message) {
    case TCM_GETITEMRECT: {
      auto* rect = reinterpret_cast<CRect*>(lparam);
      int index = static_cast<int>(wparam);
      if (rect == nullptr || index < 0 || index >= tabs->count()) return 0;
      QRect item = tabs->tabRect(index).translated(tabs->pos());
      *rect = CRect{item.left(), item.top(), item.left() + item.width(), item.top() + item.height()};
      return 1;
    }
    case TCM_SETCURSEL: {
      int previous = tabs->currentIndex();
      int index = static_cast<int>(wparam);
      if (index < 0 || index >= tabs->count()) return -1;
      // Selecting by message sends no change notification.
      QSignalBlocker quiet(tabs);
      tabs->setCurrentIndex(index);
      return previous;
    }
    case TCM_GETCURFOCUS:
      return tabs->currentIndex();
    default:
      return 0;
  }
}
