// One export call's use of device links. An export opens and closes its
// link several times per call; once a transfer on a link has timed out the
// instrument is not answering, and waiting out the time-out again on every
// later open and transfer of the same call only delays the failure. The
// first time-out marks that link for the call, and the rest of the call
// fails on it at once (other links, as in a search, are not affected). The
// marks are cleared when the export returns, so the next call tries anew.
//
// The mark belongs to the thread that entered the export and travels with it
// into the worker threads that thread starts (CreateThread), where control
// transfers run. On Windows the driver owns its time-outs: there the scope
// does nothing and no call is ever marked.
#pragma once

#include <memory>
#include <string_view>

namespace kvplat {

#if defined(_WIN32)

class LinkCall {
 public:
  // User-provided, so a scope that only stands there is not an unused variable.
  LinkCall() {}
  ~LinkCall() {}
  LinkCall(const LinkCall&) = delete;
  LinkCall& operator=(const LinkCall&) = delete;
};
inline bool LinkCallTimedOut(std::string_view) { return false; }
inline void MarkLinkCallTimedOut(std::string_view) {}

#else

struct LinkCallState;

// Lives for one export call: the outermost scope on a thread starts a fresh,
// unmarked call and ends it on destruction; a nested scope (an export that
// calls another) joins the call already running.
class LinkCall {
 public:
  LinkCall();
  ~LinkCall();
  LinkCall(const LinkCall&) = delete;
  LinkCall& operator=(const LinkCall&) = delete;

 private:
  bool outermost_ = false;
};

// True when a transfer on `link` ("\\.\q5102-N") timed out earlier in the
// calling thread's current call; false outside a call.
bool LinkCallTimedOut(std::string_view link);

// Marks `link` as timed out for the calling thread's current call; nothing
// outside a call.
void MarkLinkCallTimedOut(std::string_view link);

namespace link_call {
// The current call of this thread, for handing to a thread it starts (null
// outside a call), and the setter the started thread uses.
std::shared_ptr<LinkCallState> Current();
void Adopt(std::shared_ptr<LinkCallState> state);
}  // namespace link_call

#endif

}  // namespace kvplat
