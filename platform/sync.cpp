// Threads, events, Sleep and CloseHandle of the POSIX platform, with the
// failure injection and the observer that tests use.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/fault.h"
#include "platform/handle_object.h"
#include "platform/link_call.h"
#include "platform/observe.h"
#include "platform/win32.h"

namespace kvplat {
namespace {

std::atomic<int> g_event_failures{0};
std::atomic<int> g_thread_failures{0};
std::atomic<int> g_startup_failures{0};
std::atomic<int> g_socket_failures{0};
std::atomic<observe::Observer*> g_observer{nullptr};

bool TakeFailure(std::atomic<int>& pending) {
  int n = pending.load();
  while (n > 0) {
    if (pending.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// Waits on `cv` until `ready()` holds; INFINITE waits without a limit.
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             uint32_t milliseconds, Ready ready) {
  if (milliseconds == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

struct EventObject : HandleObject {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  bool manual_reset = false;

  bool Wait(uint32_t milliseconds) override {
    std::unique_lock lock(mutex);
    if (!WaitFor(cv, lock, milliseconds, [this] { return signalled; })) return false;
    if (!manual_reset) signalled = false;
    return true;
  }
};

// Shared by the thread and its handle, so either may go first.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
};

struct ThreadObject : HandleObject {
  std::shared_ptr<ThreadState> state;

  bool Wait(uint32_t milliseconds) override {
    std::unique_lock lock(state->mutex);
    return WaitFor(state->cv, lock, milliseconds, [this] { return state->finished; });
  }
};

}  // namespace

namespace fault {
void FailNextEvents(int count) { g_event_failures = count; }
void FailNextThreads(int count) { g_thread_failures = count; }
bool TakeEventFailure() { return TakeFailure(g_event_failures); }
bool TakeThreadFailure() { return TakeFailure(g_thread_failures); }
void FailNextStartups(int count) { g_startup_failures = count; }
void FailNextSockets(int count) { g_socket_failures = count; }
bool TakeStartupFailure() { return TakeFailure(g_startup_failures); }
bool TakeSocketFailure() { return TakeFailure(g_socket_failures); }
}  // namespace fault

namespace observe {
void SetObserver(Observer* observer) { g_observer = observer; }
Observer* CurrentObserver() { return g_observer; }
}  // namespace observe

HANDLE CreateEventA(void*, BOOL manual_reset, BOOL initial_state, const char*) {
  if (fault::TakeEventFailure()) return nullptr;
  auto* event = new (std::nothrow) EventObject;
  if (event == nullptr) return nullptr;
  event->manual_reset = manual_reset != 0;
  event->signalled = initial_state != 0;
  return static_cast<HandleObject*>(event);
}

BOOL SetEvent(HANDLE handle) {
  auto* event = dynamic_cast<EventObject*>(static_cast<HandleObject*>(handle));
  if (event == nullptr) return 0;
  // Notified under the lock: a woken waiter may close the event as soon as
  // it can take the lock, and by then this call no longer touches it.
  std::lock_guard lock(event->mutex);
  event->signalled = true;
  if (event->manual_reset) {
    event->cv.notify_all();
  } else {
    event->cv.notify_one();
  }
  return 1;
}

HANDLE CreateThread(void*, size_t, THREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* thread_id) {
  if (start == nullptr || fault::TakeThreadFailure()) return nullptr;
  auto* object = new (std::nothrow) ThreadObject;
  if (object == nullptr) return nullptr;
  try {
    object->state = std::make_shared<ThreadState>();
    // The new thread takes part in its creator's link call (link_call.h).
    std::thread([state = object->state, start, parameter, call = link_call::Current()] {
      link_call::Adopt(call);
      start(parameter);
      link_call::Adopt(nullptr);
      std::lock_guard lock(state->mutex);
      state->finished = true;
      state->cv.notify_all();
    }).detach();
  } catch (const std::exception&) {
    delete object;
    return nullptr;
  }
  static std::atomic<DWORD> next_id{1};
  if (thread_id != nullptr) *thread_id = next_id++;
  return static_cast<HandleObject*>(object);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return WAIT_FAILED;
  return static_cast<HandleObject*>(handle)->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  delete static_cast<HandleObject*>(handle);
  return 1;
}

void Sleep(DWORD milliseconds) {
  if (observe::Observer* observer = g_observer) observer->Slept(milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kvplat
