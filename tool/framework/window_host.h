// The framework's per-window state, kept beside each Qt widget that is a
// window: the bound CWnd, control id, style, timers, system menu and icons.
// It filters the widget's events and turns them into handler calls.
#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "tool/framework/afx_types.h"
#include "tool/framework/menu.h"

class CWnd;
class QEvent;

class WindowHost : public QObject {
 public:
  // The host of `window`, made on first use; null for a null window.
  static WindowHost* Of(HWND window);
  // The host of `window` when it has one.
  static WindowHost* Find(HWND window);

  explicit WindowHost(QWidget* widget);
  ~WindowHost() override;

  QWidget* widget() const { return widget_; }
  CWnd* owner = nullptr;
  int control_id = 0;
  DWORD style = 0;
  std::map<UINT_PTR, int> timers;  // window timer id -> Qt timer id
  std::unique_ptr<CMenu> system_menu;
  HICON icons[2] = {};            // ICON_SMALL, ICON_BIG

  // Events of `inner`, a part of this window (the tab row of a tab
  // control), reach this window's handlers too.
  void WatchAlso(QWidget* inner);
  // Default processing of the event being handled: it goes to its receiver
  // as if no handler had seen it. Nothing when no event is being handled.
  void PassCurrentEvent();
  bool InDispatch() const { return current_event_ != nullptr; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  template <typename Handler>
  bool Dispatch(QObject* receiver, QEvent* event, Handler handler);

  QWidget* widget_;
  QObject* current_receiver_ = nullptr;
  QEvent* current_event_ = nullptr;
  QEvent* passing_ = nullptr;
};
