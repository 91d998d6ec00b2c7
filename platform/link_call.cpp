// The per-call time-out mark of device links (link_call.h).
#include "platform/link_call.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kvplat {

struct LinkCallState {
  std::mutex mutex;
  std::vector<std::string> timed_out;  // link names; a call touches one or a few
};

namespace {

// The call the thread takes part in: its own, or the one of the thread that
// started it (shared, so a thread that outlives the call holds no dangling
// state).
thread_local std::shared_ptr<LinkCallState> t_call;

}  // namespace

LinkCall::LinkCall() {
  if (t_call != nullptr) return;
  try {
    t_call = std::make_shared<LinkCallState>();
    outermost_ = true;
  } catch (const std::bad_alloc&) {
    // Without memory for the mark the call runs unmarked, as before.
  }
}

LinkCall::~LinkCall() {
  if (outermost_) t_call.reset();
}

bool LinkCallTimedOut(std::string_view link) {
  if (t_call == nullptr) return false;
  std::lock_guard lock(t_call->mutex);
  return std::find(t_call->timed_out.begin(), t_call->timed_out.end(), link) !=
         t_call->timed_out.end();
}

void MarkLinkCallTimedOut(std::string_view link) {
  if (t_call == nullptr || LinkCallTimedOut(link)) return;
  std::lock_guard lock(t_call->mutex);
  try {
    t_call->timed_out.emplace_back(link);
  } catch (const std::bad_alloc&) {
    // Unmarked, the rest of the call waits out its time-outs as before.
  }
}

namespace link_call {
std::shared_ptr<LinkCallState> Current() { return t_call; }
void Adopt(std::shared_ptr<LinkCallState> state) { t_call = std::move(state); }
}  // namespace link_call

}  // namespace kvplat
