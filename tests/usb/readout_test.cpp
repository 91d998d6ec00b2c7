// Triggered readout, dsoKVGetData and dsoSDGetData, against the sample memory.
// Expected merges and interpolations come from KVSoftDll itself, fed with
// the streams the readout should hand it.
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

struct Record : kvtest::ChannelRecord {
  using ChannelRecord::ChannelRecord;
  uint16_t GetData(const ReadControl& control) {
    return dsoKVGetData(0, channel[0].data(), channel[1].data(), channel[2].data(),
                        channel[3].data(), &control);
  }
  uint16_t SDGetData(const ReadControl& control, uint32_t method) {
    return dsoSDGetData(0, channel[0].data(), channel[1].data(), channel[2].data(),
                        channel[3].data(), &control, method);
  }
};

ReadControl Control(uint32_t length, uint16_t position, uint16_t mask, uint16_t time_base) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

// What channel `c` should deliver when the read starts at memory position
// `start` and the wanted point lies `offset` past it: the 512-group lead-in
// skipped, channels 3 and 4 one position earlier.
Stream Aligned(uint32_t start, uint32_t offset, uint32_t c, uint32_t count) {
  return kvtest::Samples(start + offset + 512 - (c >= 2 ? 1 : 0), count, c);
}

Stream Merge(const Stream& first, const Stream& second, uint16_t position) {
  Stream merged(first.size());
  dsoSFProcessALTData(merged.data(), first.data(), second.data(),
                      static_cast<uint32_t>(first.size()), position, 0);
  return merged;
}

// T = 100, N = 1000, P = 50: 500 before address 100 wraps to 16776816,
// read from 16776704 with the wanted point 112 past it.
constexpr uint32_t WRAP_TRIGGER = 100, WRAP_START = 16776704, WRAP_OFFSET = 112;

TEST(GetData, WrapsTheStartAndAlignsEachChannelOnBothLinkSpeeds) {
  struct Case {
    uint8_t bus_status;
    const char* read;
    long reads;  // the trigger query's 512-byte reply, then 8096 bytes in whole blocks
  } cases[] = {{1, "read 512", 1 + 15}, {0, "read 64", 8 + 126}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(c.bus_status);
    kvtest::SampleMemory memory(device, WRAP_TRIGGER);
    Record record(1000);
    EXPECT_EQ(record.GetData(Control(1000, 50, 0b1111, 20)), 1);
    Lines log = device.Log();
    EXPECT_EQ(Writes(log), (Lines{"17 00", "13 00 FF FD FF 00 00 80",
                                  "1B 00 D0 0F 00 00 00 00", "05 00"}));
    EXPECT_EQ(CountLines(log, c.read), c.reads);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(record.channel[ch], Aligned(WRAP_START, WRAP_OFFSET, ch, 1000))
          << "channel " << ch + 1 << ", " << c.read;
    }
  }
}

TEST(GetData, DeliversByTheRulesOfTheRecord) {
  enum Kind { NONE, COPY, MERGE };
  struct Case {
    ReadControl control;
    Kind kinds[4];
  } cases[] = {
      // Only channel 2 on at a fast time base: both pairs merge.
      {Control(1000, 50, 0b0010, 5), {NONE, MERGE, NONE, MERGE}},
      {Control(1000, 50, 0b0101, 12), {COPY, NONE, COPY, NONE}},
      [] {
        Case alt{Control(1000, 50, 0b0000, 5), {NONE, NONE, MERGE, NONE}};
        alt.control.AltMode = 1;
        alt.control.TriggerSource = 2;
        return alt;
      }(),
      [] {
        Case raw{Control(1000, 50, 0b0001, 5), {COPY, COPY, COPY, COPY}};
        raw.control.RawAllChannels = 1;
        return raw;
      }(),
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    kvtest::SampleMemory memory(device, WRAP_TRIGGER);
    Record record(1000);
    EXPECT_EQ(record.GetData(c.control), 1);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      uint32_t pair = ch & ~1u;
      Stream expected =
          c.kinds[ch] == NONE   ? Stream(1000, UNTOUCHED)
          : c.kinds[ch] == COPY ? Aligned(WRAP_START, WRAP_OFFSET, ch, 1000)
                                : Merge(Aligned(WRAP_START, WRAP_OFFSET, pair, 1000),
                                        Aligned(WRAP_START, WRAP_OFFSET, pair + 1, 1000), 50);
      EXPECT_EQ(record.channel[ch], expected)
          << "channel " << ch + 1 << ", mask " << c.control.ChannelMask << ", alt "
          << c.control.AltMode << ", raw " << c.control.RawAllChannels;
    }
  }
}

TEST(GetData, PositionsTheReadDidNotFillReadAsZero) {
  // T = 5620 and P = 0: the point lies 500 past the start 5120. N = 1000 reads
  // 15 blocks, 1920 groups; channels 1 and 2 start at work position 1012.
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 5620);
  Record record(1000);
  EXPECT_EQ(record.GetData(Control(1000, 0, 0b1111, 20)), 1);
  for (uint32_t ch = 0; ch < 4; ++ch) {
    uint32_t filled = ch < 2 ? 908 : 909;
    Stream expected = Aligned(5120, 500, ch, filled);
    expected.resize(1000, 0);
    EXPECT_EQ(record.channel[ch], expected) << "channel " << ch + 1;
  }
}

TEST(GetData, AReadFailingInTheMiddleReturnsZeroAndDeliversWhatCame) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, WRAP_TRIGGER);
  memory.FailSampleRead(8);  // 7 blocks, 896 groups arrive
  Record record(1000);
  EXPECT_EQ(record.GetData(Control(1000, 50, 0b1111, 20)), 0);
  EXPECT_EQ(CountLines(device.Log(), "read 512"), 1 + 8) << "the query's reply, then blocks";
  for (uint32_t ch = 0; ch < 4; ++ch) {
    uint32_t arrived = ch < 2 ? 272 : 273;
    Stream expected = Aligned(WRAP_START, WRAP_OFFSET, ch, arrived);
    expected.resize(1000, 0);
    EXPECT_EQ(record.channel[ch], expected) << "channel " << ch + 1;
  }
}

TEST(GetData, ZeroLengthReadsTheLeadInAndWritesNothing) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 7);
  Record record(1);
  EXPECT_EQ(record.GetData(Control(0, 50, 0b0001, 5)), 1);
  EXPECT_EQ(CountLines(device.Log(), "read 512"), 1 + 8) << "the query's reply, then blocks";
  for (const Stream& channel : record.channel) EXPECT_EQ(channel[0], UNTOUCHED);
}

TEST(GetData, WithoutALinkReturnsZeroAndDeliversZeros) {
  kvtest::TestDevice device;
  Record record(300);
  EXPECT_EQ(record.GetData(Control(300, 50, 0b1111, 20)), 0);
  for (const Stream& channel : record.channel) EXPECT_EQ(channel, Stream(300, 0));
}

TEST(Readout, RefusesWhatCannotBeReadWithoutTouchingTheDevice) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, 100);
  // Arrays of 16 samples: nothing may be written through them.
  Record record(16);
  ReadControl huge = Control(0xFFFFFFF0, 50, 0b1111, 5);
  EXPECT_EQ(record.GetData(huge), 0);
  EXPECT_EQ(record.SDGetData(huge, 0), 0);
  huge.TimeBaseIndex = 12;
  EXPECT_EQ(record.SDGetData(huge, 0), 0);
  uint16_t* none = nullptr;
  EXPECT_EQ(dsoKVGetData(0, none, none, none, none, nullptr), 0);
  EXPECT_EQ(dsoSDGetData(0, none, none, none, none, nullptr, 0), 0);
  EXPECT_TRUE(device.Transfers().empty());
  for (const Stream& channel : record.channel) EXPECT_EQ(channel, Stream(16, UNTOUCHED));
}

TEST(SDGetData, AtTimeBase10IsExactlyGetData) {
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, WRAP_TRIGGER);
  ReadControl control = Control(1000, 50, 0b0011, 10);
  Record plain(1000), interpolated(1000);
  EXPECT_EQ(plain.GetData(control), 1);
  Lines plain_log = device.Log();
  device.Clear();
  EXPECT_EQ(interpolated.SDGetData(control, 1), 1);
  EXPECT_EQ(device.Log(), plain_log);
  for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(interpolated.channel[ch], plain.channel[ch]);
}

TEST(SDGetData, InterpolatesTheTriggerSourceFirstWithAFreshState) {
  constexpr uint32_t N = 1000;
  kvtest::TestDevice device;
  device.Attach(0);
  kvtest::SampleMemory memory(device, WRAP_TRIGGER);
  ReadControl control = Control(N, 50, 0b0001, 5);
  control.TriggerSource = 2;

  // dsoKVGetData fills channel 1 with the first pair's merge and channel 4
  // with the second's; channel 3, the trigger source, stays zero. Then
  // channel 3 is interpolated first, channel 1 after it, sharing one state.
  std::vector<Stream> work(4, Stream(N + 30720, 0));
  Stream first = Merge(Aligned(WRAP_START, WRAP_OFFSET, 0, N),
                       Aligned(WRAP_START, WRAP_OFFSET, 1, N), 50);
  std::copy(first.begin(), first.end(), work[0].begin());
  Record expected(N);
  uint8_t state[KV_INSERT_STATE_SIZE] = {};
  for (uint16_t ch : {2, 0}) {
    dsoSFInsert(work[ch].data(), expected.channel[ch].data(), &control, 0, ch, state);
  }

  for (int call = 0; call < 2; ++call) {
    Record record(N);
    EXPECT_EQ(record.SDGetData(control, 0), 1);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(record.channel[ch], expected.channel[ch]) << "call " << call << ", channel " << ch + 1;
    }
  }
  EXPECT_NE(expected.channel[0], Stream(N, UNTOUCHED));
}

}  // namespace
