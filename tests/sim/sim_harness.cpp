/*
 * Runs a simulator inside the test process and talks to it from outside, by raw device transfers
 * or by UDP datagrams over loopback. The transfers of a UsbLink all end in Control, which makes
 * one DeviceIoControl call, and the packet functions supply the bytes to send. TriggeredCapture
 * joins them into a whole readout whose order matters: start and arm, wait for state 4, fetch the
 * trigger address, then send start and length before requesting the data. Failures in a transfer
 * come back as false or nullopt, while failures to set up a fixture throw.
 */
#include "tests/sim/sim_harness.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "common/channel_trigger_words.h"
#include "base/le_bytes.h"
#include "common/level_packet.h"
#include "common/protocol_codes.h"
#include "common/sample_rate_table.h"
#include "common/trigger_packets.h"

namespace simtest {
namespace {

constexpr uint32_t MAX_GROUPS_BEFORE_TRIGGER = 1u << 20;
// More than the largest payload a UDP datagram can carry over IPv4, so recv never cuts one short.
constexpr size_t MAX_DATAGRAM = 65536;

// Bytes not set here stay zero. The transfer length is not in the header: it is the size of the
// data buffer given to Control.
Bytes VendorHeader(uint8_t request, uint16_t value, uint8_t direction) {
  Bytes header(10, 0);
  header[0] = direction;
  header[1] = 2;  // vendor
  header[4] = request;
  kv::PutLE16(header.data() + 6, value);
  return header;
}

Bytes Pipe(uint32_t pipe) {
  Bytes in(4);
  kv::PutLE32(in.data(), pipe);
  return in;
}

}  // namespace

TempDirectory::TempDirectory() {
  // mkdtemp writes the final name over the six X characters, so this has to be a writable array.
  char dir[] = "/tmp/kvsim-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = dir;
}

TempDirectory::~TempDirectory() {
  // The overload with an error code reports a failed removal instead of throwing, which would end
  // the process from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// `temp_` is declared before `device_dir_`, so its path exists when this initializer uses it. The
// caller's directory and port are overwritten; the other options pass through.
SimHarness::SimHarness(kvsim::SimOptions options) : device_dir_(temp_.path() + "/devices") {
  options.directory = device_dir_;
  options.port = 0;
  device_dir_env_.emplace("KV_DEVICE_DIR", device_dir_.c_str());
  sim_ = std::make_unique<kvsim::Simulator>(options);
  std::string why;
  // The destructor does not run after this throw, but the members already built are destroyed, so
  // the temporary directory is still removed.
  if (!sim_->Start(&why)) throw std::runtime_error("simulator: " + why);
}

SimHarness::~SimHarness() {
  // The simulator goes first, while its directory and KV_DEVICE_DIR are still in place.
  sim_.reset();
}

UsbLink::UsbLink(unsigned index) {
  std::string name = "\\\\.\\q5102-" + std::to_string(index);
  handle_ = kvplat::CreateFileA(name.c_str(), kvplat::GENERIC_WRITE, kvplat::FILE_SHARE_WRITE,
                                nullptr, kvplat::OPEN_EXISTING, 0, nullptr);
}

UsbLink::~UsbLink() {
  if (is_open()) kvplat::CloseHandle(handle_);
}

// `out` is the data buffer in both directions: a sending request passes its payload there. Its
// size sets the transfer length and is not changed here. `returned` may be null.
bool UsbLink::Control(uint32_t code, const Bytes& in, Bytes* out, uint32_t* returned) {
  kvplat::DWORD count = 0;
  Bytes in_copy = in;
  bool ok = kvplat::DeviceIoControl(handle_, code, in_copy.data(), static_cast<kvplat::DWORD>(in_copy.size()),
                                    out->data(), static_cast<kvplat::DWORD>(out->size()), &count,
                                    nullptr) != 0;
  if (returned) *returned = count;
  return ok;
}

bool UsbLink::VendorOut(uint8_t request, uint16_t value, const Bytes& data) {
  Bytes out = data;
  return Control(kv::IOCTL_VENDOR_REQUEST, VendorHeader(request, value, 0), &out, nullptr);
}

// The result has `length` bytes whatever count the driver reports; bytes it does not fill stay
// zero.
std::optional<Bytes> UsbLink::VendorIn(uint8_t request, uint16_t value, uint32_t length) {
  Bytes data(length, 0);
  if (!Control(kv::IOCTL_VENDOR_REQUEST, VendorHeader(request, value, 1), &data, nullptr)) return std::nullopt;
  return data;
}

bool UsbLink::Write(const Bytes& packet, uint32_t pipe) {
  Bytes out = packet;
  return Control(kv::IOCTL_BULK_WRITE, Pipe(pipe), &out, nullptr);
}

std::optional<Bytes> UsbLink::Read(uint32_t size, uint32_t pipe) {
  Bytes data(size, 0);
  uint32_t returned = 0;
  if (!Control(kv::IOCTL_BULK_READ, Pipe(pipe), &data, &returned)) return std::nullopt;
  // Trims to what arrived. An empty result is a successful read of nothing, unlike nullopt.
  data.resize(returned);
  return data;
}

std::optional<Bytes> UsbLink::Query(uint8_t code) {
  if (!Write({code, 0x00})) return std::nullopt;
  return Read(512);
}

// Reads whole blocks, so the result can be longer than `bytes`: 100 bytes in blocks of 64 can give
// 128.
std::optional<Bytes> UsbLink::ReadBlocks(size_t bytes, uint32_t block) {
  Bytes all;
  while (all.size() < bytes) {
    auto piece = Read(block);
    if (!piece) return std::nullopt;
    all.insert(all.end(), piece->begin(), piece->end());
  }
  return all;
}

UdpPeer::UdpPeer(uint16_t port)
    : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), port_(port), buffer_(MAX_DATAGRAM) {
  // The local port stays 0, so the system picks a free one and several peers can coexist.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    throw std::runtime_error("udp peer: cannot bind");
  }
}

UdpPeer::~UdpPeer() { close(fd_); }

void UdpPeer::Send(const Bytes& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Bytes> UdpPeer::Receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout and a failed poll both end as nullopt. An empty datagram does not: it gives an empty
  // vector.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), 0);
  if (n < 0) return std::nullopt;
  return Bytes(buffer_.begin(), buffer_.begin() + n);
}

std::optional<Bytes> UdpPeer::Ask(const Bytes& request) {
  Send({0x27});
  Send(request);
  return Receive();
}

Bytes ReadStartPacket(uint32_t start) {
  Bytes p(8, 0);
  p[0] = 0x13;
  // A start of 0 wraps to 0xFFFFFFFF, whose low 24 bits are the address just before 0.
  kv::PutLE32(p.data() + 2, start - 1);
  p[7] = 0x80;
  return p;
}

Bytes ReadLengthPacket(uint32_t units) {
  Bytes p(8, 0);
  p[0] = 0x1B;
  kv::PutLE32(p.data() + 2, units);
  return p;
}

Bytes Packet(const kv::CommandPacket& packet) { return Bytes(packet.data(), packet.data() + packet.size()); }

// The packet carries the limit minus each length, so `pre` and `post` must not exceed
// TRIGGER_LENGTH_LIMIT.
Bytes TriggerLengthPacket(uint32_t pre, uint32_t post) {
  return Packet(kv::TriggerLengthPacket({kv::TRIGGER_LENGTH_LIMIT - pre, kv::TRIGGER_LENGTH_LIMIT - post}));
}

Bytes SampleRatePacket(uint16_t time_base, uint32_t high_rate) {
  return Packet(kv::SampleRatePacket(kv::LookupSampleRate(time_base, high_rate)));
}

Bytes PositionLevelPacket(unsigned channel, int32_t level) {
  return Packet(kv::LevelPacket(kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(channel), level));
}

Bytes TriggerLevelPacket(unsigned screen_count) {
  return Packet(kv::LevelPacket(kv::LEVEL_TARGET_TRIGGER, kv::TRIGGER_SELECTOR,
                                kv::TriggerLevelValue(static_cast<uint16_t>(screen_count))));
}

Bytes ConfigPacket(uint16_t mask, uint32_t control, uint16_t switch_word) {
  return Packet(kv::ConfigurationPacket({control, switch_word}, mask));
}

bool SetPosition(UsbLink& link, unsigned channel, unsigned step, unsigned position) {
  // 4 channels, 9 steps, 2 end levels of 2 bytes each: 144 bytes.
  auto table = link.VendorIn(0xA2, 0x1900, 4 * 9 * 2 * 2);
  if (!table) return false;
  // The entry counts 16-bit values, so it is doubled for a byte offset: entry 10 starts at byte 20
  // and its second level at 22.
  size_t entry = kv::LevelRowEntry(static_cast<uint16_t>(channel), static_cast<uint16_t>(step));
  int32_t level = kv::InterpolateLevel(kv::GetLE16(table->data() + 2 * entry),
                                       kv::GetLE16(table->data() + 2 * entry + 2),
                                       static_cast<uint16_t>(position));
  return link.Write(PositionLevelPacket(channel, level));
}

std::vector<uint8_t> PollUntilState(UsbLink& link, uint8_t state, int polls) {
  std::vector<uint8_t> seen;
  for (int i = 0; i < polls; ++i) {
    auto reply = link.Query(0x06);
    if (!reply || reply->empty()) break;
    seen.push_back((*reply)[0]);
    // The state is the low three bits; the whole byte is kept in `seen`. A failed query or the
    // poll limit also ends the loop, so callers must check the last byte themselves.
    if (((*reply)[0] & 7) == state) break;
  }
  return seen;
}

std::optional<Capture> TriggeredCapture(UsbLink& link, uint32_t groups, uint32_t before) {
  if (before > MAX_GROUPS_BEFORE_TRIGGER || !link.Write({0x03, 0x00}) || !link.Write({0x04, 0x00})) {
    return std::nullopt;
  }
  std::vector<uint8_t> states = PollUntilState(link, 4);
  if (states.empty() || (states.back() & 7) != 4) return std::nullopt;
  auto address = link.Query(0x17);
  auto status = link.VendorIn(0xB2, 0, 10);
  if (!address || !status) return std::nullopt;
  Capture capture;
  capture.trigger_address = kv::GetLE24(address->data());
  // The mask wraps the address into 24 bits. A trigger at 0x10 with `before` 0x300 gives 0x10 +
  // 0x200 - 0x300 = -0xF0, which becomes 0xFFFF10.
  uint32_t start = (capture.trigger_address + 512 - before) & 0xFFFFFF;
  if (!link.Write(ReadStartPacket(start)) || !link.Write(ReadLengthPacket(2 * groups)) ||
      !link.Write({0x05, 0x00})) {
    return std::nullopt;
  }
  // The last block may bring more than was asked: 1000 groups are 4000 bytes, but eight reads of
  // 512 can give 4096.
  auto data = link.ReadBlocks(4 * size_t{groups}, (*status)[0] != 0 ? 512 : 64);
  if (!data) return std::nullopt;
  capture.groups = std::move(*data);
  return capture;
}

std::vector<int> Channel(const Bytes& groups, unsigned slot) {
  std::vector<int> values;
  // Each group is four bytes, one per slot, so `slot` must be below 4.
  for (size_t i = slot; i < groups.size(); i += 4) values.push_back(groups[i]);
  return values;
}

}  // namespace simtest
