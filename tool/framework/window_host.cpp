#include "tool/framework/window_host.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>

#include "tool/framework/window.h"

namespace {

constexpr const char* HOST_PROPERTY = "kvfwHost";
constexpr UINT MK_LBUTTON = 0x0001;

}  // namespace

WindowHost* WindowHost::Find(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<WindowHost*>(window->property(HOST_PROPERTY).value<void*>());
}

WindowHost* WindowHost::Of(HWND window) {
  if (window == nullptr) return nullptr;
  WindowHost* host = Find(window);
  return host != nullptr ? host : new WindowHost(window);
}

WindowHost::WindowHost(QWidget* widget) : QObject(widget), widget_(widget) {
  widget->setProperty(HOST_PROPERTY, QVariant::fromValue(static_cast<void*>(this)));
  widget->installEventFilter(this);
}

// Runs while the widget goes away: a CWnd still bound forgets its window.
WindowHost::~WindowHost() {
  if (owner != nullptr) owner->m_hWnd = nullptr;
}

void WindowHost::WatchAlso(QWidget* inner) { inner->installEventFilter(this); }

template <typename Handler>
bool WindowHost::Dispatch(QObject* receiver, QEvent* event, Handler handler) {
  QObject* saved_receiver = current_receiver_;
  QEvent* saved_event = current_event_;
  current_receiver_ = receiver;
  current_event_ = event;
  handler();
  current_receiver_ = saved_receiver;
  current_event_ = saved_event;
  return true;
}

void WindowHost::PassCurrentEvent() {
  if (current_event_ == nullptr) return;
  QEvent* saved = passing_;
  passing_ = current_event_;
  QCoreApplication::sendEvent(current_receiver_, current_event_);
  passing_ = saved;
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  if (owner == nullptr || event == passing_) return false;
  CWnd* window = owner;
  switch (event->type()) {
    case QEvent::Paint:
      if (watched != widget_) return false;
      return Dispatch(watched, event, [window] { window->OnPaint(); });
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      auto* source = static_cast<QWidget*>(watched);
      QPoint at = mouse->position().toPoint();
      if (source != widget_) at = source->mapTo(widget_, at);
      CPoint point{at.x(), at.y()};
      return Dispatch(watched, event, [window, point] { window->OnLButtonDown(MK_LBUTTON, point); });
    }
    default:
      return false;
  }
}

void WindowHost::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qt_id] : timers) {
    if (qt_id != event->timerId()) continue;
    if (owner != nullptr) owner->OnTimer(id);
    return;
  }
}
