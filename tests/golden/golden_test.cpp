// What the exports send and the readouts deliver for a table of settings,
// over both links, against results stored in this folder. The 32-bit and
// 64-bit builds run the same table, so any arithmetic that depends on the
// target or the CPU (extended-precision doubles, fused multiply-adds, the
// width of long or size_t) shows as a line that differs.
//
// Each case sets a channel position, the trigger level, length, edge and
// time base, a DDS frequency, then reads one triggered record (at time bases
// 0..9 an interpolated one first) and the first call of a scan. A stored line holds the
// FNV-1a hash of everything sent, the hash of the four delivered arrays, and
// the packets most exposed to rounding in full.
//
// After a change that is meant to alter these results, rewrite the files
// from the 64-bit build and review the diff:
//   KV_GOLDEN_WRITE=1 build/bin/golden_tests
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "KVSoftDll.h"
#include "tests/lan/lan_fixture.h"
#include "tests/lan/sample_server.h"
#include "tests/usb/sample_memory.h"

namespace {

using kvtest::Lines;

struct Setting {
  const char* name;
  uint16_t time_base, channel, volt_div, polarity, position, level, trigger_position;
  uint16_t mask;
  uint32_t length, trigger;
  double frequency;
};

// Time bases across the interpolated (0..9), plain and slow (24 and above)
// ranges; every channel, both edges, positions, levels and trigger positions
// at their ends; trigger addresses at both ends of the memory.
constexpr Setting SETTINGS[] = {
    {"tb0-ch1-lone", 0, 0, 0, 0, 255, 0, 0, 0x1, 1000, 100, 1.0},
    {"tb3-ch2-lone", 3, 1, 1, 1, 255, 255, 100, 0x2, 2048, 5000, 1000.0},
    {"tb9-ch3-all", 9, 2, 2, 0, 7, 128, 50, 0xF, 4096, 0, 48828.125},
    {"tb10-ch4-all", 10, 3, 8, 1, 0, 1, 10, 0xF, 1000, 5000, 100000.0},
    {"tb18-ch1-top", 18, 0, 0, 0, 255, 254, 50, 0x3, 4096, 16777215, 123456.7},
    {"tb18-ch2-capture", 18, 1, 5, 1, 128, 128, 50, 0x3, 4096, 2048, 1e6},
    {"tb23-ch3-late", 23, 2, 2, 0, 255, 255, 99, 0xC, 10000, 3, 99999.9},
    {"tb24-ch4-slow", 24, 3, 8, 1, 255, 0, 100, 0xF, 1000, 40000, 1e7},
    {"tb27-ch1-slow", 27, 0, 0, 1, 0, 255, 0, 0x1, 512, 7, 3e7},
    {"tb33-ch2-slow", 33, 1, 1, 0, 255, 100, 100, 0xF, 4096, 16776000, 99.99e6},
    {"tb37-ch3-slowest", 37, 2, 2, 1, 200, 255, 33, 0x4, 3000, 1, 0.5},
};

// A ChannelLevelTable (four channels of nine rows, two levels each) with
// rows at the ends of the 16-bit range, rising and falling.
std::vector<uint16_t> LevelTable() {
  std::vector<uint16_t> table(72);
  for (uint32_t row = 0; row < 36; ++row) {
    table[row * 2] = static_cast<uint16_t>(row * 911 % 4096);
    table[row * 2 + 1] = static_cast<uint16_t>(65535 - row * 577);
  }
  auto set = [&table](uint32_t row, uint16_t first, uint16_t last) {
    table[row * 2] = first;
    table[row * 2 + 1] = last;
  };
  set(0, 0, 65535);
  set(10, 118, 3018);
  set(20, 3018, 118);
  set(35, 65535, 0);
  return table;
}

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}
constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;

std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The application's four arrays, filled with a marker so that untouched
// positions count in the hash too.
struct Arrays {
  explicit Arrays(size_t samples) {
    for (auto& a : data) a.assign(samples, 0xEEEE);
  }
  std::vector<uint16_t> data[4];
  uint16_t* operator[](size_t c) { return data[c].data(); }
  uint64_t Hash(uint64_t hash) const {
    for (const auto& a : data) {
      for (uint16_t v : a) {
        const uint8_t le[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        hash = Fnv1a(hash, le, sizeof le);
      }
    }
    return hash;
  }
};

ReadControl Control(const Setting& s) {
  ReadControl control{};
  control.ChannelMask = s.mask;
  control.TimeBaseIndex = s.time_base;
  control.TriggerSource = s.channel;
  control.TriggerPosition = s.trigger_position;
  control.ReadLength = s.length;
  return control;
}

// The packets among `packets` (hex text) that start with `prefix`, in order.
std::string Packets(const Lines& packets, const std::string& prefix) {
  std::string found;
  for (const std::string& p : packets) {
    if (p.rfind(prefix, 0) == 0) found += (found.empty() ? "" : " | ") + p;
  }
  return found;
}

// One stored line: results of one case on one link.
struct Outcome {
  uint64_t sent = FNV_OFFSET;
  uint64_t samples = FNV_OFFSET;
  uint32_t results = 0;  // each call's result, one bit per call
  uint16_t dds_length = 0, dds_periods = 0;
  Lines packets;         // the bytes of every command, in order

  void Result(uint32_t ok) { results = results << 1 | (ok != 0); }
  std::string Line(const char* name) const {
    std::ostringstream line;
    line << name << "  sent " << Hex64(sent) << "  samples " << Hex64(samples) << "  calls "
         << results << "  dds " << dds_length << "/" << dds_periods << "  level ["
         << Packets(packets, "16 00 00") << "]  trigger [" << Packets(packets, "16 00 01")
         << "]  length [" << Packets(packets, "0F") << "]  starts [" << Packets(packets, "13")
         << "]";
    return line.str();
  }
};

// Case name and line, in the order of the table.
using Results = std::vector<std::pair<std::string, std::string>>;

std::string GoldenPath(const char* link) {
  return std::string(KV_GOLDEN_DIR) + "/" + link + ".txt";
}

std::map<std::string, std::string> ReadGolden(const char* link) {
  std::map<std::string, std::string> results;
  std::ifstream in(GoldenPath(link));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    results[line.substr(0, line.find(' '))] = line;
  }
  return results;
}

void WriteGolden(const char* link, const Results& results) {
  std::ofstream out(GoldenPath(link));
  out << "# " << link << ": case  sent (hash of every byte sent)\n"
      << "# samples (hash of the four arrays of the plain record and the scan)\n"
      << "# calls (results, one bit per call)  dds table length/periods  then whole packets:\n"
      << "# channel level, trigger level, trigger length, read starts (records, then scan).\n"
      << "# Written by KV_GOLDEN_WRITE=1 build/bin/golden_tests; see golden_test.cpp.\n";
  for (const auto& [name, line] : results) out << line << "\n";
}

// Compares with the stored file, or rewrites it under KV_GOLDEN_WRITE.
void Check(const char* link, const Results& actual) {
  if (std::getenv("KV_GOLDEN_WRITE") != nullptr) WriteGolden(link, actual);
  std::map<std::string, std::string> golden = ReadGolden(link);
  ASSERT_FALSE(golden.empty()) << "no stored results in " << GoldenPath(link);
  for (const auto& [name, line] : actual) {
    auto stored = golden.find(name);
    ASSERT_NE(stored, golden.end()) << name << " is not stored in " << GoldenPath(link);
    EXPECT_EQ(line, stored->second);
  }
  EXPECT_EQ(golden.size(), actual.size()) << GoldenPath(link) << " holds cases the table has not";
}

// --- USB: KVHardDll against the scripted device link ------------------------

// The exports one case calls, per link.
struct Exports {
  decltype(&dsoKVSetCHPos) set_position;
  decltype(&dsoKVSetVTriggerLevel) set_trigger_level;
  decltype(&dsoKVSetHTriggerLength) set_trigger_length;
  decltype(&dsoKVSetSampleRate) set_sample_rate;
  decltype(&dsoKVSetTriggerAndSyncOutput) set_trigger_mode;
  decltype(&ddsSetFrequency) set_frequency;
  decltype(&dsoKVGetData) get_data;
  decltype(&dsoSDGetData) sd_get_data;
  decltype(&dsoKVGetScanData) get_scan_data;
};
constexpr Exports USB_EXPORTS{dsoKVSetCHPos,    dsoKVSetVTriggerLevel,
                              dsoKVSetHTriggerLength, dsoKVSetSampleRate,
                              dsoKVSetTriggerAndSyncOutput, ddsSetFrequency,
                              dsoKVGetData,     dsoSDGetData,
                              dsoKVGetScanData};
constexpr Exports LAN_EXPORTS{dsoLANSetCHPos,    dsoLANSetVTriggerLevel,
                              dsoLANSetHTriggerLength, dsoLANSetSampleRate,
                              dsoLANSetTriggerAndSyncOutput, ddsLANSetFrequency,
                              dsoLANGetData,     dsoSDLANGetData,
                              dsoLANGetScanData};

// Settings, the triggered records and the first call of a scan, on device 0.
Outcome Drive(const Exports& x, const Setting& s, const std::vector<uint16_t>& table) {
  Outcome o;
  o.Result(x.set_position(0, table.data(), s.volt_div, s.position, s.channel));
  o.Result(x.set_trigger_level(0, 0, s.level));
  o.Result(x.set_trigger_length(0, s.length, s.trigger_position, s.time_base, 1));
  o.Result(x.set_sample_rate(0, s.time_base, 0));
  o.Result(x.set_trigger_mode(0, 0, s.polarity, 0, 0, 0, 0, 0, 0));
  o.Result(x.set_frequency(0, s.frequency, &o.dds_length, &o.dds_periods));
  ReadControl control = Control(s);
  Arrays interpolated(s.length);
  if (s.time_base <= KV_INSERT_LAST_TIME_BASE) {
    o.Result(x.sd_get_data(0, interpolated[0], interpolated[1], interpolated[2],
                           interpolated[3], &control, 0));
  }
  Arrays record(s.length);
  o.Result(x.get_data(0, record[0], record[1], record[2], record[3], &control));
  Arrays scan(s.length);
  o.Result(x.get_scan_data(0, scan[0], scan[1], scan[2], scan[3], &control));
  o.samples = scan.Hash(record.Hash(interpolated.Hash(FNV_OFFSET)));
  return o;
}

// Everything the instrument saw, one line per event, into the hash.
void Saw(Outcome& o, const Lines& events) {
  for (const std::string& line : events) o.sent = Fnv1a(o.sent, line.data(), line.size() + 1);
}

// --- USB: KVHardDll against the scripted device link ------------------------

TEST(Golden, UsbExportsSendAndDeliverTheStoredResults) {
  const std::vector<uint16_t> table = LevelTable();
  Results actual;
  for (const Setting& s : SETTINGS) {
    kvtest::TestDevice device;
    device.Attach(0);
    kvtest::SampleMemory memory(device, s.trigger);
    Outcome o = Drive(USB_EXPORTS, s, table);
    Saw(o, device.Log());  // opens, vendor requests, writes and read sizes
    for (const kvtest::Transfer& t : device.Transfers()) {
      if (t.IsBulkWrite()) o.packets.push_back(kvtest::Hex(t.out));
    }
    actual.emplace_back(s.name, o.Line(s.name));
  }
  Check("usb", actual);
}

// --- LAN: KVLANDll against the scripted UDP peer -----------------------------

using GoldenLan = kvtest::LanTest;

TEST_F(GoldenLan, LanExportsSendAndDeliverTheStoredResults) {
  const std::vector<uint16_t> table = LevelTable();
  Results actual;
  for (const Setting& s : SETTINGS) {
    kvtest::SampleServer server;
    server.trigger = s.trigger;
    server.Attach(peer_);
    peer_.Clear();
    Outcome o = Drive(LAN_EXPORTS, s, table);
    for (const kvtest::Bytes& d : peer_.Datagrams()) o.packets.push_back(kvtest::Hex(d));
    Saw(o, o.packets);
    peer_.SetHandler({});
    actual.emplace_back(s.name, o.Line(s.name));
  }
  Check("lan", actual);
}

}  // namespace
