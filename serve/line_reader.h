// Splits the bytes a client sends into messages at newlines, whatever the
// pieces they arrive in. A message longer than the limit is dropped up to
// its newline and reported once, so a client cannot make the server hold an
// unbounded line.
#pragma once

#include <cstddef>
#include <string>

namespace kvserve {

class LineReader {
 public:
  explicit LineReader(size_t limit) : limit_(limit) {}

  // Adds `size` bytes. Each complete message (without its newline) goes to
  // `take`, which returns false to stop reading (Feed then returns false);
  // `overrun` is called once for each message past the limit.
  template <typename Take, typename Overrun>
  bool Feed(const char* bytes, size_t size, Take take, Overrun overrun) {
    for (size_t i = 0; i < size; ++i) {
      char c = bytes[i];
      if (c == '\n') {
        bool keep = skipping_ || take(line_);
        skipping_ = false;
        line_.clear();
        if (!keep) return false;
      } else if (!skipping_) {
        if (line_.size() >= limit_) {
          skipping_ = true;
          line_.clear();
          overrun();
        } else {
          line_ += c;
        }
      }
    }
    return true;
  }

  // True between messages: nothing of the next one has arrived yet.
  bool idle() const { return line_.empty() && !skipping_; }
  // Forgets a message half received.
  void Clear() {
    line_.clear();
    skipping_ = false;
  }

 private:
  size_t limit_;
  std::string line_;
  bool skipping_ = false;
};

}  // namespace kvserve
