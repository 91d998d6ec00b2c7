// Carrying calls from worker threads to the user-interface thread, where
// every window lives.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

// True on the thread that runs the application's event loop (or when no
// application object exists yet, so start-up code runs inline).
bool IsUiThread();

// Runs `call` on the UI thread after what is already queued there, without
// waiting. The call is dropped when `context` is destroyed first.
void PostToUiThread(QObject* context, std::function<void()> call);

// Runs `call` on the UI thread and waits for its result: inline on the UI
// thread, queued (after what is already posted) from any other. When the
// application goes away before the call runs, the result is a default value.
template <typename Call>
auto CallOnUiThread(Call call) -> std::invoke_result_t<Call> {
  using Result = std::invoke_result_t<Call>;
  if (IsUiThread()) return call();
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  PostToUiThread(QCoreApplication::instance(), [promise, call]() mutable {
    if constexpr (std::is_void_v<Result>) {
      call();
      promise->set_value();
    } else {
      promise->set_value(call());
    }
  });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return Result();
  }
}
