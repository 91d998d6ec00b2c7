#include "tests/support/test_device.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "platform/devlink_server.h"

namespace kvtest {
namespace {


std::string Hex16(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

std::string Hex8(uint8_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

std::string Describe(const Transfer& t) {
  if (t.IsVendor()) {
    std::string line = "vendor " + Hex8(t.Request()) + (t.Direction() ? " in " : " out ") +
                       Hex16(t.Value());
    if (t.Direction()) return line + " len " + std::to_string(t.out_len);
    return line + ": " + Hex(t.out);
  }
  if (t.IsBulkWrite()) return "write: " + Hex(t.out);
  if (t.IsBulkRead()) return "read " + std::to_string(t.out_len);
  return "code " + std::to_string(t.code);
}

std::vector<uint8_t> Sized(std::vector<uint8_t> data, uint32_t size) {
  data.resize(size, 0);
  return data;
}

}  // namespace

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex8(b);
  }
  return text;
}

bool Transfer::IsVendor() const { return code == kv::IOCTL_VENDOR_REQUEST && in.size() >= 10; }
bool Transfer::IsBulkWrite() const { return code == kv::IOCTL_BULK_WRITE; }
bool Transfer::IsBulkRead() const { return code == kv::IOCTL_BULK_READ; }
uint8_t Transfer::Request() const { return in[4]; }
uint8_t Transfer::Direction() const { return in[0]; }
uint16_t Transfer::Value() const { return kv::GetLE16(in.data() + 6); }

class TestDevice::Link : public kvplat::devlink::LinkHandler {
 public:
  Link(TestDevice& device, unsigned index)
      : device_(device),
        index_(index),
        server_(device.dir_, kvplat::devlink::LinkName(index), *this) {}

  void Start() {
    std::string why;
    if (!server_.Start(&why)) throw std::runtime_error("test device: " + why);
  }
  void Listen(bool on) { server_.Listen(on); }

  bool OnOpen(int) override { return device_.NoteOpen(index_); }
  void OnClose(int) override { device_.NoteClose(index_); }

  Response OnTransfer(int id, const kvplat::devlink::Request& request) override {
    Transfer t{index_, id, request.code, request.in, request.out, request.out_len};
    auto answer = device_.Answer(t);
    return answer.value_or(Response{});
  }

 private:
  TestDevice& device_;
  unsigned index_;
  kvplat::devlink::LinkServer server_;
};

TestDevice::TestDevice() {
  char dir[] = "/tmp/kvtest-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("test device: mkdtemp failed");
  dir_ = dir;
  device_dir_env_.emplace("KV_DEVICE_DIR", dir_.c_str());
}

TestDevice::~TestDevice() {
  links_.clear();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void TestDevice::Attach(unsigned index) {
  auto link = std::make_unique<Link>(*this, index);
  link->Start();
  links_[index] = std::move(link);
}

void TestDevice::Detach(unsigned index) { links_.erase(index); }

void TestDevice::SetBusStatus(uint8_t status) {
  std::lock_guard lock(mutex_);
  bus_status_ = status;
}

void TestDevice::QueueRead(std::vector<uint8_t> data) {
  std::lock_guard lock(mutex_);
  reads_.push_back(std::move(data));
}

void TestDevice::SetVendorReply(uint8_t request, std::vector<uint8_t> data) {
  std::lock_guard lock(mutex_);
  vendor_replies_[request] = std::move(data);
}

void TestDevice::FailTransfer(int k) {
  std::lock_guard lock(mutex_);
  failing_.push_back(transfers_seen_ + k);
}

void TestDevice::RefuseOpensAfter(int n) {
  {
    std::lock_guard lock(mutex_);
    opens_allowed_ = n;
  }
  if (n == 0) {
    for (auto& [index, link] : links_) link->Listen(false);
  }
}

void TestDevice::AllowOpens() {
  {
    std::lock_guard lock(mutex_);
    opens_allowed_ = -1;
  }
  for (auto& [index, link] : links_) link->Listen(true);
}

void TestDevice::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<Event> TestDevice::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Transfer> TestDevice::Transfers() const {
  std::vector<Transfer> transfers;
  for (const Event& e : Events()) {
    if (e.kind == Event::TRANSFER) transfers.push_back(e.transfer);
  }
  return transfers;
}

std::vector<std::string> TestDevice::Log() const {
  std::vector<std::string> lines;
  for (const Event& e : Events()) {
    std::string line = e.kind == Event::OPEN    ? "open"
                       : e.kind == Event::CLOSE ? "close"
                                                : Describe(e.transfer);
    if (e.kind != Event::TRANSFER) line += " " + std::to_string(e.link);
    else if (e.link != 0) line += " @" + std::to_string(e.link);
    lines.push_back(line);
  }
  return lines;
}

void TestDevice::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

bool TestDevice::NoteOpen(unsigned link) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::OPEN, link, {}});
  if (opens_allowed_ > 0) --opens_allowed_;
  return opens_allowed_ != 0;
}

void TestDevice::NoteClose(unsigned link) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::CLOSE, link, {}});
}

std::optional<Response> TestDevice::Answer(const Transfer& t) {
  Handler handler;
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::TRANSFER, t.link, t});
    ++transfers_seen_;
    auto hit = std::find(failing_.begin(), failing_.end(), transfers_seen_);
    if (hit != failing_.end()) {
      failing_.erase(hit);
      fail = true;
    }
    handler = handler_;
  }
  if (fail) return Response{false, {}};
  if (handler) {
    if (auto answer = handler(t)) return answer;
  }
  std::lock_guard lock(mutex_);
  if (t.IsBulkRead()) {
    if (reads_.empty()) return Response{true, std::vector<uint8_t>(t.out_len, 0)};
    auto data = std::move(reads_.front());
    reads_.pop_front();
    return Response{true, Sized(std::move(data), t.out_len)};
  }
  if (t.IsVendor() && t.Direction() == 1) {
    if (t.Request() == kv::REQUEST_BUS_STATUS) {
      std::vector<uint8_t> status(t.out_len, 0);
      if (!status.empty()) status[0] = bus_status_;
      return Response{true, status};
    }
    auto reply = vendor_replies_.find(t.Request());
    std::vector<uint8_t> data = reply != vendor_replies_.end() ? reply->second
                                                               : std::vector<uint8_t>{};
    return Response{true, Sized(std::move(data), t.out_len)};
  }
  return Response{true, {}};
}

}  // namespace kvtest
