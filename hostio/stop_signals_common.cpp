#include <atomic>

#include "hostio/stop_request.h"
#include "hostio/stop_signals.h"

namespace kvhost {
namespace {

// Read in a signal handler: plain lock-free atomics only.
std::atomic<bool> requested{false};
std::atomic<void (*)(void*)> hook{nullptr};
std::atomic<void*> hook_user{nullptr};

}  // namespace

void NoteStopRequest() {
  requested = true;
  if (auto call = hook.load()) call(hook_user.load());
}

void ResetStopRequest() {
  requested = false;
  SetStopHook(nullptr, nullptr);
}

void SetStopHook(void (*call)(void*), void* user) {
  hook = nullptr;  // never the new user with the old hook
  hook_user = user;
  hook = call;
}

bool StopRequested() { return requested.load(); }

}  // namespace kvhost
