#include "sim/usb_frontend.h"

#include <algorithm>
#include <cstring>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "sim/versions.h"

namespace kvsim {
namespace {

using kvplat::devlink::Request;
using kvplat::devlink::Response;

constexpr size_t VENDOR_HEADER_SIZE = 10;
constexpr uint8_t VENDOR_TYPE = 2;
constexpr uint8_t RECIPIENT_DEVICE = 0;
constexpr uint8_t OUT = 0;  // host to device
constexpr uint8_t IN = 1;   // device to host
constexpr size_t BUS_REPLY_SIZE = 10;

Response Failed() { return Response{false, {}}; }

bool PipeIs(const Request& request, uint32_t pipe) {
  return request.in.size() == 4 && kv::GetLE32(request.in.data()) == pipe;
}

// A record answered in full or cut to the size the host reads.
std::vector<uint8_t> Cut(const uint8_t* bytes, size_t size, size_t wanted) {
  return std::vector<uint8_t>(bytes, bytes + std::min(size, wanted));
}

}  // namespace

// One vendor request the instrument knows. `data` is the data stage for OUT
// requests; IN requests fill `reply` with at most `length` bytes. False
// stalls the request.
struct UsbFrontend::VendorSpec {
  uint8_t request;
  uint8_t direction;
  uint16_t value;
  bool flash_write;  // takes the flash write delay first
  bool (*handle)(Model& model, Connection& connection, const uint8_t* data, size_t length,
                 std::vector<uint8_t>& reply);
};

const UsbFrontend::VendorSpec* UsbFrontend::FindVendor(uint8_t request, uint8_t direction,
                                                       uint16_t value) {
  using D = const uint8_t*;
  using C = Connection&;
  using V = std::vector<uint8_t>&;
  static const VendorSpec VENDORS[] = {
      // Bus mode and status: 0x0F then the mode's code three times.
      {kv::REQUEST_BUS_MODE, OUT, 0x0000, false,
       [](Model& m, C, D d, size_t n, V) {
         if (n < 2) return false;
         m.SelectBus(d[1]);
         return true;
       }},
      {kv::REQUEST_BUS_STATUS, IN, 0x0000, false,
       [](Model& m, C, D, size_t n, V r) {
         uint8_t status[BUS_REPLY_SIZE] = {m.BusStatus(), m.bus_code()};
         r = Cut(status, sizeof status, n);
         return true;
       }},
      {kv::REQUEST_USB_BUS, OUT, 0x0000, false,
       [](Model& m, C, D, size_t, V) {
         m.SelectInternalBus(InternalBus::USB);
         return true;
       }},
      {kv::REQUEST_SPI_BUS, OUT, 0x0000, false,
       [](Model& m, C, D, size_t, V) {
         m.SelectInternalBus(InternalBus::SPI);
         return true;
       }},
      // Calibration table, any number of values.
      {kv::REQUEST_CALIBRATION, IN, kv::CALIBRATION_VALUE, false,
       [](Model& m, C, D, size_t n, V r) {
         r.resize(n);
         m.calibration().Read(r.data(), n);
         return true;
       }},
      {kv::REQUEST_CALIBRATION, OUT, kv::CALIBRATION_VALUE, false,
       [](Model& m, C, D d, size_t n, V) {
         m.calibration().Write(d, n);
         return true;
       }},
      // Hardware information block.
      {kv::REQUEST_SET_HARD_INFO, OUT, kv::HARD_INFO_VALUE, false,
       [](Model& m, C, D d, size_t n, V) {
         if (n < HARD_INFO_SIZE) return false;
         std::memcpy(m.hard_info().data(), d, HARD_INFO_SIZE);
         return true;
       }},
      {kv::REQUEST_GET_HARD_INFO, IN, kv::HARD_INFO_VALUE, false,
       [](Model& m, C, D, size_t n, V r) {
         r = Cut(m.hard_info().data(), HARD_INFO_SIZE, n);
         return true;
       }},
      // Flash, one piece after the other.
      {kv::REQUEST_WRITE_FLASH, OUT, kv::FLASH_VALUE, true,
       [](Model& m, C c, D d, size_t n, V) {
         bool written = m.flash().Write(c.flash_write, d, n);
         c.flash_write = (c.flash_write + n) % FLASH_SIZE;
         return written;
       }},
      {kv::REQUEST_READ_FLASH, IN, kv::FLASH_VALUE, false,
       [](Model& m, C c, D, size_t n, V r) {
         r.resize(n);
         m.flash().Read(c.flash_read, r.data(), n);
         c.flash_read = (c.flash_read + n) % FLASH_SIZE;
         return true;
       }},
      {kv::REQUEST_MODULE_VERSION, IN, kv::MODULE_VERSION_VALUE, false,
       [](Model&, C, D, size_t n, V r) {
         uint8_t version[2] = {USB_MODULE_VERSION >> 8, USB_MODULE_VERSION & 0xFF};
         r = Cut(version, sizeof version, n);
         return true;
       }},
      // Network side.
      {kv::REQUEST_SET_NETWORK, OUT, kv::LAN_ENABLE_VALUE, false,
       [](Model& m, C, D d, size_t n, V) {
         if (n < 1) return false;
         m.network().SetLanEnable(d[0]);
         return true;
       }},
      {kv::REQUEST_SET_NETWORK, OUT, kv::NET_SETTINGS_VALUE, false,
       [](Model& m, C, D d, size_t n, V) {
         if (n < NET_RECORD_SIZE) return false;
         NetRecord record;
         std::memcpy(record.data(), d, NET_RECORD_SIZE);
         m.network().SetRecord(record);
         return true;
       }},
      {kv::REQUEST_GET_NETWORK, IN, kv::LAN_ENABLE_VALUE, false,
       [](Model& m, C, D, size_t n, V r) {
         uint8_t enable = m.network().lan_enable();
         r = Cut(&enable, 1, n);
         return true;
       }},
      {kv::REQUEST_GET_NETWORK, IN, kv::NET_SETTINGS_VALUE, false,
       [](Model& m, C, D, size_t n, V r) {
         r = Cut(m.network().record().data(), NET_RECORD_SIZE, n);
         return true;
       }},
  };
  for (const VendorSpec& spec : VENDORS) {
    if (spec.request == request && spec.direction == direction && spec.value == value) return &spec;
  }
  return nullptr;
}

UsbFrontend::UsbFrontend(Instrument& instrument, UsbOptions options)
    : instrument_(instrument),
      options_(std::move(options)),
      server_(options_.directory, kvplat::devlink::LinkName(options_.index), *this) {}

UsbFrontend::~UsbFrontend() { Stop(); }

bool UsbFrontend::Start(std::string* why) {
  if (!server_.Start(why)) return false;
  started_ = true;
  if (options_.faults.refuse_opens_after == 0) server_.Listen(false);
  return true;
}

void UsbFrontend::Stop() {
  if (!started_) return;
  started_ = false;
  sleeper_.Interrupt();
  server_.Stop();
}

std::string UsbFrontend::link_name() const { return kvplat::devlink::LinkName(options_.index); }

bool UsbFrontend::OnOpen(int id) {
  connections_[id] = Connection{};
  ++opens_;
  int limit = options_.faults.refuse_opens_after;
  return limit < 0 || opens_ < limit;
}

void UsbFrontend::OnClose(int id) { connections_.erase(id); }

Response UsbFrontend::OnTransfer(int id, const Request& request) {
  switch (request.code) {
    case kv::IOCTL_VENDOR_REQUEST:
      return Vendor(id, request);
    case kv::IOCTL_BULK_WRITE:
      return BulkWrite(request);
    case kv::IOCTL_BULK_READ:
      return BulkRead(request);
    default:
      return Failed();
  }
}

Response UsbFrontend::Vendor(int id, const Request& request) {
  const std::vector<uint8_t>& header = request.in;
  if (header.size() != VENDOR_HEADER_SIZE || header[1] != VENDOR_TYPE ||
      header[2] != RECIPIENT_DEVICE || kv::GetLE16(header.data() + 8) != 0) {
    return Failed();
  }
  uint8_t direction = header[0];
  const VendorSpec* spec = FindVendor(header[4], direction, kv::GetLE16(header.data() + 6));
  if (spec == nullptr) return Failed();
  if (spec->flash_write && !sleeper_.SleepFor(options_.faults.flash_write_delay)) return Failed();
  Response response;
  size_t length = direction == IN ? request.out_len : request.out.size();
  std::lock_guard lock(instrument_.mutex);
  response.ok = spec->handle(instrument_.model, connections_[id], request.out.data(), length,
                             response.data);
  return response;
}

Response UsbFrontend::BulkWrite(const Request& request) {
  if (!PipeIs(request, kv::WRITE_PIPE)) return Failed();
  std::lock_guard lock(instrument_.mutex);
  CommandResult result = instrument_.model.Command(request.out.data(), request.out.size());
  if (!result.accepted) return Failed();
  if (result.reply != ReplyKind::NONE) {
    // A new answer replaces whatever the host left unread.
    pipe_ = PipeOne{result.reply, {}, result.samples, 0, true};
    if (result.reply == ReplyKind::BLOCK) pipe_.reply.assign(result.block.begin(), result.block.end());
  }
  return Response{};
}

Response UsbFrontend::BulkRead(const Request& request) {
  if (!PipeIs(request, kv::READ_PIPE)) return Failed();
  if (pipe_.delay_due) {
    pipe_.delay_due = false;
    if (!sleeper_.SleepFor(options_.faults.reply_delay)) return Failed();
  }
  Response response;
  uint32_t wanted = std::min(request.out_len, MAX_BULK_READ);
  if (pipe_.kind == ReplyKind::BLOCK && pipe_.sent < pipe_.reply.size()) {
    size_t size = std::min<size_t>(wanted, pipe_.reply.size() - pipe_.sent);
    auto from = pipe_.reply.begin() + static_cast<ptrdiff_t>(pipe_.sent);
    response.data.assign(from, from + static_cast<ptrdiff_t>(size));
    pipe_.sent += size;
  } else if (pipe_.kind == ReplyKind::SAMPLES) {
    // A scan or roll read waits for samples not yet taken (once per run).
    auto hold = pipe_.sent == 0 ? ReadHold(pipe_.samples, std::chrono::steady_clock::now())
                                : std::chrono::steady_clock::duration::zero();
    if (!sleeper_.SleepFor(std::chrono::duration_cast<std::chrono::microseconds>(hold))) {
      return Failed();
    }
    response.data = TakeSamples(wanted);
  }
  if (response.data.empty()) return Failed();  // nothing to send: the host times out
  return response;
}

// The next `size` bytes of the sample stream, rendered now.
std::vector<uint8_t> UsbFrontend::TakeSamples(uint32_t size) {
  uint64_t total = pipe_.samples.groups * GROUP_SIZE;
  uint64_t take = std::min<uint64_t>(size, total - pipe_.sent);
  if (take == 0) return {};
  uint64_t first_group = pipe_.sent / GROUP_SIZE;
  uint64_t last_group = (pipe_.sent + take + GROUP_SIZE - 1) / GROUP_SIZE;
  std::vector<uint8_t> groups((last_group - first_group) * GROUP_SIZE);
  {
    std::lock_guard lock(instrument_.mutex);
    instrument_.model.FillSamples(pipe_.samples.first + static_cast<int64_t>(first_group),
                                  last_group - first_group, USB_PAIR_LEAD, groups.data());
  }
  size_t skip = pipe_.sent % GROUP_SIZE;
  pipe_.sent += take;
  return std::vector<uint8_t>(groups.begin() + static_cast<ptrdiff_t>(skip),
                              groups.begin() + static_cast<ptrdiff_t>(skip + take));
}

}  // namespace kvsim
