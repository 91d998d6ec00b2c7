// The layer's USB road against the bare link, 1,048,576 samples of four
// channels, over two links side by side in one run:
//
// - the kvsim device link (kvsim in this process, its socket link);
// - libusb on an emulated instrument (umockdev, the same kvsim model).
//
// The layer: trigger query, read start, read length and 0x05 on its held
// link, the record in transfers of up to LARGE_READ, split and delivered into the four
// arrays. The bare link at its best: one open link, the read announced, and
// all the record's bytes in one large read (one frame on the device link,
// one libusb transfer), only that read timed. Printed per link: the medians,
// the share of the bare link's speed the layer reaches (target at least
// 0.80) and the layer's transfers per record. Re-runs itself under
// umockdev-wrapper.
#include <libusb.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_instrument.h"
#include "bench/libkvscope/sim_in_process.h"
#include "bench/usb_libusb/bare_libusb.h"
#include "common/readout_packets.h"
#include "libkvscope/usb_readout.h"
#include "libkvscope/usb_session.h"
#include "platform/usb_bulk_read.h"
#include "platform/win32.h"
#include "tests/usb_emulation/emulated_instrument.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace emu = kvtest::usbemu;
using kvbench::Median;
using kvbench::Seconds;

constexpr uint32_t SAMPLES = 1u << 20;
constexpr int ROUNDS = 7;
constexpr double TARGET_SHARE = 0.80;
constexpr unsigned char BULK_OUT = 0x01, BULK_IN = 0x81;
constexpr unsigned BARE_TIMEOUT_MS = 20000;

const ReadControl CONTROL = kvbench::AllChannelsCopied(SAMPLES);
const uint32_t READ_BYTES = (SAMPLES + kv::TRIGGERED_EXTRA_SAMPLES) * kv::SAMPLE_GROUP_BYTES;

struct Arrays {
  std::vector<uint16_t> channel[4];
  Arrays() {
    for (auto& c : channel) c.assign(SAMPLES, 0);
  }
  kv::ChannelPointers Pointers() {
    return {channel[0].data(), channel[1].data(), channel[2].data(), channel[3].data()};
  }
};

// One readout through the layer's road; seconds, or -1 when it failed.
double LayerRead(Arrays& out, uint64_t* transfers) {
  auto start = Clock::now();
  kvlayer::UsbSession link(0);
  kvlayer::UsbReadout readout(link);
  kv::SamplePath path = kvlayer::LayerUsbPath(&readout);
  bool ok = kv::ReadTriggeredRecord(path, 0, out.Pointers(), CONTROL) == 1 && !readout.step_failed;
  *transfers = link.transfers();
  return ok ? Seconds(start) : -1;
}

// The device link at its best: one frame of all the bytes.
double BareDeviceLink(std::vector<uint8_t>& buffer) {
  kvplat::HANDLE link = kvplat::CreateFileA("\\\\.\\q5102-0", kvplat::GENERIC_WRITE,
                                            kvplat::FILE_SHARE_WRITE, nullptr,
                                            kvplat::OPEN_EXISTING, 0, nullptr);
  if (link == kvplat::INVALID_HANDLE_VALUE) return -1;
  uint32_t pipe = kv::WRITE_PIPE;
  kvplat::DWORD returned = 0;
  bool ok = true;
  for (const kv::CommandPacket& packet : {kv::ReadLengthPacket(READ_BYTES / 2), kv::ReadSamplesPacket()}) {
    ok = ok && kvplat::DeviceIoControl(link, kv::IOCTL_BULK_WRITE, &pipe, sizeof pipe,
                                       const_cast<uint8_t*>(packet.data()),
                                       static_cast<kvplat::DWORD>(packet.size()), &returned, nullptr);
  }
  pipe = kv::READ_PIPE;
  auto start = Clock::now();
  ok = ok && kvplat::DeviceIoControl(link, kv::IOCTL_BULK_READ, &pipe, sizeof pipe, buffer.data(),
                                     READ_BYTES, &returned, nullptr) &&
       returned == READ_BYTES;
  double seconds = Seconds(start);
  kvplat::CloseHandle(link);
  return ok ? seconds : -1;
}

// libusb at its best: one transfer of all the bytes.
double BareLibusbRead(const kvbench::BareLibusb& bare, std::vector<uint8_t>& buffer) {
  libusb_device_handle* handle = bare.handle();
  if (handle == nullptr) return -1;
  int moved = 0;
  for (kv::CommandPacket packet : {kv::ReadLengthPacket(READ_BYTES / 2), kv::ReadSamplesPacket()}) {
    if (libusb_bulk_transfer(handle, BULK_OUT, packet.data(), static_cast<int>(packet.size()), &moved,
                             BARE_TIMEOUT_MS) != 0) {
      return -1;
    }
  }
  auto start = Clock::now();
  int result = libusb_bulk_transfer(handle, BULK_IN, buffer.data(), static_cast<int>(READ_BYTES),
                                    &moved, BARE_TIMEOUT_MS);
  double seconds = Seconds(start);
  return result == 0 && moved == static_cast<int>(READ_BYTES) ? seconds : -1;
}

struct Figures {
  std::vector<double> layer, bare, share;
  uint64_t transfers = 0;
};

// ROUNDS of both, in turn first, with the device directory of the link.
bool Compare(const std::string& device_dir, const std::function<double(std::vector<uint8_t>&)>& bare,
             Figures* figures) {
  setenv("KV_DEVICE_DIR", device_dir.c_str(), 1);
  Arrays out;
  std::vector<uint8_t> buffer(READ_BYTES);
  for (int round = 0; round < ROUNDS; ++round) {
    double b = 0, l = 0;
    if (round % 2 == 0) b = bare(buffer);
    l = LayerRead(out, &figures->transfers);
    if (round % 2 != 0) b = bare(buffer);
    if (b < 0 || l < 0) return false;
    figures->bare.push_back(b);
    figures->layer.push_back(l);
    figures->share.push_back(b / l);
  }
  return true;
}

void Report(const char* link, const Figures& f, const char* sample_transfers) {
  double share = Median(f.share);
  std::printf("%-20s layer %7.1f ms, bare one large read %7.1f ms: %.2f of the bare link (target at "
              "least %.2f) %s\n",
              link, Median(f.layer) * 1e3, Median(f.bare) * 1e3, share, TARGET_SHARE,
              share >= TARGET_SHARE ? "ok" : "MISSED");
  std::printf("%-20s transfers per record: %llu driver transfers, the samples in %s\n", link,
              static_cast<unsigned long long>(f.transfers), sample_transfers);
}

}  // namespace

int main(int, char** argv) {
  kvbench::EnterEmulation(argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a line as each figure is ready, also into a pipe
  std::printf("usb_road_bench: readout of %u x 4 samples (%u bytes), median of %d rounds\n", SAMPLES,
              READ_BYTES, ROUNDS);
  setenv("KV_USB_IDS", emu::TEST_IDS, 1);
  kvbench::SimInProcess sim;
  std::string socket_dir = getenv("KV_DEVICE_DIR");
  char empty[] = "/tmp/kvusb-road-XXXXXX";
  if (!sim.ready() || mkdtemp(empty) == nullptr) {
    std::fprintf(stderr, "usb_road_bench: kvsim did not start\n");
    return 1;
  }
  int status = 0;
  {
    emu::EmulatedInstrument device({emu::TEST_VENDOR, emu::TEST_PRODUCT}, emu::Placement{});
    Figures socket, usb;
    if (!Compare(socket_dir, BareDeviceLink, &socket)) {
      std::fprintf(stderr, "usb_road_bench: a read over the kvsim device link failed\n");
      status = 1;
    } else {
      uint32_t frames = (READ_BYTES + kvlayer::LARGE_READ - 1) / kvlayer::LARGE_READ;
      Report("kvsim device link", socket, (std::to_string(frames) + " frames of up to " +
                                           std::to_string(kvlayer::LARGE_READ >> 10) + " KiB").c_str());
    }
    kvbench::BareLibusb bare;
    auto bare_read = [&](std::vector<uint8_t>& buffer) { return BareLibusbRead(bare, buffer); };
    if (!Compare(empty, bare_read, &usb)) {
      std::fprintf(stderr, "usb_road_bench: a read over libusb failed\n");
      status = 1;
    } else {
      // Each driver transfer of more than one piece goes as pieces in flight.
      uint32_t whole = READ_BYTES / kvlayer::LARGE_READ, rest = READ_BYTES % kvlayer::LARGE_READ;
      uint32_t per_transfer = (kvlayer::LARGE_READ + kvplat::usb::BULK_PIECE - 1) / kvplat::usb::BULK_PIECE;
      uint32_t last = rest == 0 ? 0 : (rest + kvplat::usb::BULK_PIECE - 1) / kvplat::usb::BULK_PIECE;
      std::string pieces = std::to_string(whole * per_transfer + last) +
                           " libusb transfers of up to 64 KiB, " +
                           std::to_string(kvplat::usb::BULK_IN_FLIGHT) + " in flight";
      Report("libusb (umockdev)", usb, pieces.c_str());
    }
  }
  rmdir(empty);
  return status;
}
