// The destinations of the text writers: an open file, or a caller's callback
// (a program's stdout through its own C runtime, a socket, a buffer).
#include <string>

#include "libkvscope/layout.h"

namespace kvlayer {
namespace {

class FileSink : public Output {
 public:
  explicit FileSink(FILE* out) : out_(out) {}
  bool Write(const void* data, size_t size, std::string* detail) override {
    return WriteBytes(out_, data, size, detail);
  }

 private:
  FILE* out_;
};

// The first refusal ends the output: the reader is gone or failed, and
// nothing more is handed to it.
class CallbackSink : public Output {
 public:
  CallbackSink(kv_write_fn write, void* user) : write_(write), user_(user) {}
  bool Write(const void* data, size_t size, std::string* detail) override {
    if (failed_) {
      *detail = "the write callback failed before: nothing more is written";
      return false;
    }
    if (size == 0) return true;
    int result = write_(user_, data, size);
    if (result == 0) return true;
    failed_ = true;
    *detail = "the write callback refused " + std::to_string(size) + " bytes (it returned " +
              std::to_string(result) + ")";
    return false;
  }

 private:
  kv_write_fn write_;
  void* user_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Output> FileOutput(FILE* out) { return std::make_unique<FileSink>(out); }

std::unique_ptr<Output> CallbackOutput(kv_write_fn write, void* user) {
  return std::make_unique<CallbackSink>(write, user);
}

}  // namespace kvlayer
