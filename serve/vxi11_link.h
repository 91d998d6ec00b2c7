// A VXI-11 link: one client's conversation with one served instrument, as
// the core channel's procedures see it. It has its own SCPI session (error
// queue, status, waveform choices) and holds the answer of its last
// message until device_read takes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "serve/commands.h"
#include "serve/line_reader.h"

namespace kvserve {

// device_read's reason bits.
constexpr long REASON_REQCNT = 1;  // the requested count was reached
constexpr long REASON_CHR = 2;     // the termination character was sent
constexpr long REASON_END = 4;     // the answer ends here

// The bytes of unread answers all links may hold together: a message
// reserves what it may answer before it runs and gives back what it did
// not use, so many links asking for large answers at once stay bounded.
class AnswerBudget {
 public:
  explicit AnswerBudget(uint64_t limit) : limit_(limit) {}
  // Up to `wanted` bytes of what is left, taken.
  uint64_t Reserve(uint64_t wanted);
  void Give(uint64_t bytes) { used_ -= bytes; }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

struct Vxi11Link {
  Vxi11Link(long id, size_t instrument, Scope& scope, AnswerBudget& budget)
      : id(id), instrument(instrument), scope(scope), budget(budget) {}
  ~Vxi11Link() { budget.Give(answer.size()); }

  // Takes a device_write's bytes; each message (ended by a newline, or by
  // the END flag at `end`) runs on the instrument. A message that starts
  // while an answer is unread discards that answer (-410).
  void Write(const char* data, size_t size, bool end);
  // Up to `count` bytes of the answer, stopping after `term` when >= 0;
  // *reason gets the bits that ended the read (0 with nothing to read).
  // The bytes stay valid until the link's next Write or Clear.
  std::string_view Read(size_t count, int term, long* reason);
  // device_clear: the half-received message and the unread answer go.
  void Clear();
  // The answer goes (read or not), its bytes back to the budget.
  void DropAnswer();
  uint8_t StatusByte() const { return session.status.Stb(pending() > 0); }
  size_t pending() const { return answer.size() - read_at; }

  const long id;
  const size_t instrument;
  Scope& scope;
  AnswerBudget& budget;  // holds answer.size() bytes for this link
  std::mutex busy;  // one procedure at a time on a link
  Session session;
  LineReader reader{65536};
  std::string answer;
  size_t read_at = 0;
};

// The VXI-11 device lock of one instrument: held by at most one link.
struct DeviceLock {
  // Takes the lock for `link`, waiting up to `wait_ms` while another holds
  // it. True when `link` holds it.
  bool Acquire(long link, uint32_t wait_ms);
  // True when no other link holds it, waiting up to `wait_ms` for that.
  bool Free(long link, uint32_t wait_ms);
  // Gives it up when `link` holds it; false when it did not.
  bool Release(long link);

  std::mutex mutex;
  std::condition_variable released;
  long owner = 0;
};

}  // namespace kvserve
