// Scan and roll readout and dsoKVStartRoll against the sample memory.
// Reductions 4 to 1 are checked against KVSoftDll itself, fed with the raw
// samples the readout should hand it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "KVSoftDll.h"
#include "tests/usb/command_log.h"
#include "tests/usb/sample_memory.h"

namespace {

using kvtest::CountLines;
using kvtest::Lines;
using kvtest::UNTOUCHED;
using kvtest::Writes;
using Stream = std::vector<uint16_t>;
using Export = uint16_t (*)(uint32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, ReadControl*);

struct Arrays : kvtest::ChannelRecord {
  using ChannelRecord::ChannelRecord;
  uint16_t Call(Export call, ReadControl& control) {
    return call(0, channel[0].data(), channel[1].data(), channel[2].data(), channel[3].data(),
                &control);
  }
};

ReadControl Control(uint32_t length, uint16_t position, uint16_t time_base) {
  ReadControl control{};
  control.ChannelMask = 0b0001;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

// dsoSFChooseData with method 8 over channel c's samples at memory positions
// first .. first + count - 1.
Stream Reduced(uint32_t first, uint32_t count, uint32_t c, uint32_t wanted) {
  Stream raw = kvtest::Samples(first, count, c);
  Stream reduced(wanted);
  dsoSFChooseData(raw.data(), count, 8, reduced.data(), wanted);
  return reduced;
}

Stream Prefix(const Stream& s, size_t count) { return Stream(s.begin(), s.begin() + count); }

TEST(ScanStart, PositionsWithoutWrapAndDeliversAllChannelsFromOnePosition) {
  struct Case {
    uint8_t bus_status;
    uint32_t trigger, length;
    uint16_t position, time_base;
    const char* start_write;
    const char* length_write;
    uint32_t first;      // memory position of the first delivered sample
    uint32_t available;  // M
    uint32_t progress;
    const char* read;
    long reads;  // the trigger query's 512-byte reply, then 4L bytes
  } cases[] = {
      {1, 5000, 1000, 10, 23, "13 00 FF 11 00 00 00 80", "1B 00 00 08 00 00 00 00",
       4608 + 804, 220, 220, "read 512", 1 + 8},
      {0, 5000, 1000, 10, 23, "13 00 FF 11 00 00 00 80", "1B 00 00 08 00 00 00 00",
       4608 + 804, 220, 220, "read 64", 8 + 64},
      {1, 5000, 2000, 10, 24, "13 00 FF 0F 00 00 00 80", "1B 00 00 0C 00 00 00 00",
       4096 + 616, 920, 230, "read 512", 1 + 12},
      // 400 below address 0: the start travels as -512, the memory takes its low 24 bits.
      {1, 100, 1000, 50, 0, "13 00 FF FD FF FF 00 80", "1B 00 00 08 00 00 00 00",
       16776704 + 624, 400, 400, "read 512", 1 + 8},
  };
  for (const Case& c : cases) {
    for (Export call : {dsoKVGetScanData, dsoSDKVGetScanData}) {
      kvtest::TestDevice device;
      device.Attach(0);
      device.SetBusStatus(c.bus_status);
      kvtest::SampleMemory memory(device, c.trigger);
      ReadControl control = Control(c.length, c.position, c.time_base);
      Arrays arrays(c.length);
      EXPECT_EQ(arrays.Call(call, control), 1);
      EXPECT_EQ(control.ReadProgress, c.progress);
      Lines log = device.Log();
      EXPECT_EQ(Writes(log), (Lines{"17 00", c.start_write, c.length_write, "05 00"}));
      EXPECT_EQ(CountLines(log, c.read), c.reads);
      for (uint32_t ch = 0; ch < 4; ++ch) {
        Stream expected = c.time_base >= 24 ? Reduced(c.first, c.available, ch, c.progress)
                                            : kvtest::Samples(c.first, c.progress, ch);
        expected.resize(c.length, UNTOUCHED);
        EXPECT_EQ(arrays.channel[ch], expected) << "trigger " << c.trigger << ", channel " << ch + 1;
      }
    }
  }
}

// T = 5000, N = 500, P = 10 below time base 24: read from 4608 (1024 groups),
// the first 170 samples from memory position 5462; later chunks from 5632 on.
TEST(ScanSequence, AddsChunksUntilTheRecordIsComplete) {
  const uint32_t progress_after[] = {170, 298, 426, 500, 500};
  const uint32_t chunk_first[] = {5462, 5632, 5760, 5888, 6016};
  for (bool accumulate : {false, true}) {
    kvtest::TestDevice device;
    device.Attach(0);
    kvtest::SampleMemory memory(device, 5000);
    ReadControl control = Control(500, 10, 10);
    Arrays arrays(500);
    Stream record;  // channel 2's samples delivered so far
    for (int call = 0; call < 5; ++call) {
      uint32_t before = control.ReadProgress;
      device.Clear();
      Stream old = arrays.channel[1];
      EXPECT_EQ(arrays.Call(accumulate ? dsoSDKVGetScanData : dsoKVGetScanData, control), 1);
      EXPECT_EQ(control.ReadProgress, progress_after[call]) << "call " << call;
      uint32_t count = progress_after[call] - before;
      Stream chunk = kvtest::Samples(chunk_first[call], count, 1);
      record.insert(record.end(), chunk.begin(), chunk.end());
      if (call == 0) continue;
      EXPECT_EQ(Writes(device.Log()), (Lines{"1B 00 00 01 00 00 00 00", "05 00"}));
      EXPECT_EQ(CountLines(device.Log(), "read 512"), 1);
      if (!accumulate) {
        EXPECT_EQ(Prefix(arrays.channel[1], count), chunk) << "call " << call;
        EXPECT_TRUE(std::equal(old.begin() + count, old.end(), arrays.channel[1].begin() + count))
            << "call " << call;
      }
    }
    if (accumulate) {
      EXPECT_EQ(arrays.channel[1], record);
    }
  }
}

// T = 5000, N = 250, P = 10 at time base 24: pre = 100, read from 4608, M = 220
// raw samples from 5412 give 55; then 32 per chunk of 128 raw samples; the last
// 3 come from 12 raw samples, 4 per sample as everywhere else.
TEST(ScanSequence, SlowTimeBasesReduceFourToOne) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 5000);
  ReadControl control = Control(250, 10, 24);
  Arrays arrays(250);
  Stream record = Reduced(5412, 220, 3, 55);
  uint32_t chunk_first = 5632;
  const uint32_t progress_after[] = {55, 87, 119, 151, 183, 215, 247, 250};
  for (uint32_t progress : progress_after) {
    uint32_t before = control.ReadProgress;
    EXPECT_EQ(arrays.Call(dsoSDKVGetScanData, control), 1);
    EXPECT_EQ(control.ReadProgress, progress);
    if (before == 0) continue;
    uint32_t count = progress - before;
    Stream chunk = Reduced(chunk_first, count * 4, 3, count);
    record.insert(record.end(), chunk.begin(), chunk.end());
    chunk_first += 128;
  }
  EXPECT_EQ(arrays.channel[3], record);
}

TEST(ScanSequence, AFailedReadLeavesProgressForTheNextCallToRepeat) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 5000);
  ReadControl control = Control(500, 10, 10);
  Arrays arrays(500);
  memory.FailSampleRead(3);
  EXPECT_EQ(arrays.Call(dsoSDKVGetScanData, control), 0) << "first call";
  EXPECT_EQ(control.ReadProgress, 0u);
  EXPECT_EQ(arrays.channel[0], Stream(500, UNTOUCHED));

  EXPECT_EQ(arrays.Call(dsoSDKVGetScanData, control), 1);
  ASSERT_EQ(control.ReadProgress, 170u);
  Stream before = arrays.channel[0];
  memory.FailSampleRead(1);
  EXPECT_EQ(arrays.Call(dsoSDKVGetScanData, control), 0) << "later call";
  EXPECT_EQ(control.ReadProgress, 170u);
  EXPECT_EQ(arrays.channel[0], before);
  EXPECT_EQ(arrays.Call(dsoSDKVGetScanData, control), 1);
  EXPECT_EQ(control.ReadProgress, 298u);
}

TEST(StartRoll, ArmsTheReadAtTheTriggerBlock) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 0x012345);
  EXPECT_EQ(dsoKVStartRoll(0), 1u);
  EXPECT_EQ(Writes(device.Log()), (Lines{"17 00", "13 00 FF 21 01 00 00 80",
                                         "1B 00 00 08 00 00 00 00"}));
  EXPECT_EQ(memory.position(), 0x012200u);
  // Transfers: query (B3, B2, write, B2, read), start (B3, B2, write), length.
  device.FailTransfer(11);
  EXPECT_EQ(dsoKVStartRoll(0), 0u);
  EXPECT_EQ(dsoKVStartRoll(1), 0u) << "no link";
}

TEST(RollSequence, DiscardsTheArmedReadThenDelivers32PerCall) {
  for (uint8_t bus_status : {1, 0}) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(bus_status);
    kvtest::SampleMemory memory(device, 0x012345);
    ASSERT_EQ(dsoKVStartRoll(0), 1u);
    device.Clear();
    ReadControl control = Control(5000, 50, 30);
    Arrays arrays(64);
    EXPECT_EQ(arrays.Call(dsoKVGetRollData, control), 0);
    EXPECT_EQ(control.ReadProgress, 1u);
    EXPECT_EQ(Writes(device.Log()), (Lines{"05 00"}));
    EXPECT_EQ(CountLines(device.Log(), bus_status ? "read 512" : "read 64"), bus_status ? 8 : 64);
    EXPECT_EQ(arrays.channel[0], Stream(64, UNTOUCHED));

    for (uint32_t chunk_first : {0x012600u, 0x012680u}) {
      device.Clear();
      EXPECT_EQ(arrays.Call(dsoKVGetRollData, control), 1);
      EXPECT_EQ(Writes(device.Log()), (Lines{"1B 00 00 01 00 00 00 00", "05 00"}));
      EXPECT_EQ(control.ReadProgress, 1u);
      for (uint32_t ch = 0; ch < 4; ++ch) {
        Stream expected = Reduced(chunk_first, 128, ch, 32);
        expected.resize(64, UNTOUCHED);
        EXPECT_EQ(arrays.channel[ch], expected) << "channel " << ch + 1;
      }
    }
  }
}

TEST(RollSequence, AccumulatesAWindowOfTheLatest10240Samples) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 0x012345);
  ASSERT_EQ(dsoKVStartRoll(0), 1u);
  ReadControl control = Control(5000, 50, 5);
  Arrays window(10240);
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 0);
  EXPECT_EQ(control.ReadProgress, 1u);
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 1);
  EXPECT_EQ(control.ReadProgress, 32u);
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 1);
  EXPECT_EQ(control.ReadProgress, 64u);
  Stream filled = Reduced(0x012600, 128, 2, 32);
  Stream second = Reduced(0x012680, 128, 2, 32);
  filled.insert(filled.end(), second.begin(), second.end());
  EXPECT_EQ(Prefix(window.channel[2], 64), filled);
  EXPECT_EQ(window.channel[2][64], UNTOUCHED);

  // A full window slides by one chunk.
  control.ReadProgress = 10240;
  for (Stream& c : window.channel) {
    for (uint32_t k = 0; k < 10240; ++k) c[k] = static_cast<uint16_t>(k);
  }
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 1);
  EXPECT_EQ(control.ReadProgress, 10240u);
  Stream expected(10240);
  for (uint32_t k = 0; k < 10208; ++k) expected[k] = static_cast<uint16_t>(k + 32);
  Stream fresh = Reduced(0x012700, 128, 2, 32);
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 10208);
  EXPECT_EQ(window.channel[2], expected);
}

TEST(RollSequence, AFailedReadLeavesProgress) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 0);
  ReadControl control = Control(5000, 50, 30);
  Arrays window(10240);
  memory.FailSampleRead(3);
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 0);
  EXPECT_EQ(control.ReadProgress, 0u) << "a failed discard read";
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 0);
  ASSERT_EQ(control.ReadProgress, 1u);
  memory.FailSampleRead(1);
  EXPECT_EQ(window.Call(dsoSDKVGetRollData, control), 0);
  EXPECT_EQ(control.ReadProgress, 1u);
  EXPECT_EQ(window.channel[0], Stream(10240, UNTOUCHED));
}

}  // namespace
