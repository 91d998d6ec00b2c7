#include "tool/framework/ui_thread.h"

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void PostToUiThread(QObject* context, std::function<void()> call) {
  if (context == nullptr) return;
  QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}
