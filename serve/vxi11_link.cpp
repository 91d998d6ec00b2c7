#include "serve/vxi11_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kvserve {

namespace {

// Capacity a link keeps between answers: a 4 MiB REAL block of 1,048,576
// samples fits (64 idle links keep at most 512 MiB).
constexpr size_t KEPT_ANSWER_BYTES = size_t{8} << 20;

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

uint64_t AnswerBudget::Reserve(uint64_t wanted) {
  uint64_t used = used_.load();
  uint64_t taken = 0;
  do {
    taken = used >= limit_ ? 0 : std::min(wanted, limit_ - used);
  } while (!used_.compare_exchange_weak(used, used + taken));
  return taken;
}

void Vxi11Link::Write(const char* data, size_t size, bool end) {
  if (reader.idle() && pending() > 0) {
    Clear();
    session.status.Error(ERR_QUERY_INTERRUPTED, "a new message came before the answer was read");
  }
  if (pending() == 0) DropAnswer();  // the answer read to its end goes now
  AnswerWriter collect = [this](const char* bytes, size_t length) {
    answer.append(bytes, length);
    return true;
  };
  auto take = [&](const std::string& line) {
    if (IsBlank(line)) return true;
    uint64_t room = budget.Reserve(ANSWER_MAX);
    size_t before = answer.size();
    Execute(scope, session, line, collect, room);
    budget.Give(room - std::min<uint64_t>(room, answer.size() - before));
    return true;
  };
  auto overrun = [&] { session.status.Error(ERR_INPUT_OVERRUN, "message longer than 65536 bytes"); };
  reader.Feed(data, size, take, overrun);
  if (end) reader.Feed("\n", 1, take, overrun);
}

std::string_view Vxi11Link::Read(size_t count, int term, long* reason) {
  size_t n = std::min(count, pending());
  *reason = 0;
  if (n == 0) return {};
  if (term >= 0) {
    const char* start = answer.data() + read_at;
    const void* found = std::memchr(start, term, n);
    if (found) {
      n = static_cast<size_t>(static_cast<const char*>(found) - start) + 1;
      *reason |= REASON_CHR;
    }
  }
  std::string_view bytes(answer.data() + read_at, n);
  read_at += n;
  if (n == count) *reason |= REASON_REQCNT;
  if (pending() == 0) *reason |= REASON_END;
  return bytes;
}

void Vxi11Link::Clear() {
  reader.Clear();
  DropAnswer();
}

void Vxi11Link::DropAnswer() {
  budget.Give(answer.size());
  answer.clear();
  // The memory stays for the next answer (faulting in megabytes afresh for
  // every waveform costs more than sending them), unless it is large.
  if (answer.capacity() > KEPT_ANSWER_BYTES) answer.shrink_to_fit();
  read_at = 0;
}

bool DeviceLock::Acquire(long link, uint32_t wait_ms) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!released.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return owner == 0 || owner == link; }))
    return false;
  owner = link;
  return true;
}

bool DeviceLock::Free(long link, uint32_t wait_ms) {
  std::unique_lock<std::mutex> lock(mutex);
  return released.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return owner == 0 || owner == link; });
}

bool DeviceLock::Release(long link) {
  std::lock_guard<std::mutex> lock(mutex);
  if (owner != link) return false;
  owner = 0;
  released.notify_all();
  return true;
}

}  // namespace kvserve
