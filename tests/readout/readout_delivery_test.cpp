// Delivery of read samples into the application's arrays, with recording
// stand-ins for the KVSoftDll functions so every hand-over can be checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "readout/readout_delivery.h"
#include "tests/support/sample_bytes.h"

namespace {

struct ChooseCall {
  const uint16_t* src;
  uint32_t src_count, method;
  uint16_t* dst;
  uint32_t dst_count;
};
struct MergeCall {
  uint16_t* dst;
  const uint16_t *first, *second;
  uint32_t count;
  uint16_t position;
  uint32_t reserved;
};
struct InsertCall {
  const uint16_t* src;
  uint16_t* dst;
  uint32_t method;
  uint16_t channel;
  uint8_t* state;
  uint8_t state_on_entry;
};

std::vector<ChooseCall> choose_calls;
std::vector<MergeCall> merge_calls;
std::vector<InsertCall> insert_calls;

// Picks evenly spaced samples, as a plain reducer would.
uint32_t KV_CALL RecordChoose(const uint16_t* src, uint32_t n, uint32_t method, uint16_t* dst,
                             uint32_t m) {
  choose_calls.push_back({src, n, method, dst, m});
  for (uint32_t i = 0; i < m; ++i) dst[i] = src[static_cast<uint64_t>(i) * n / m];
  return 1;
}

uint32_t KV_CALL RecordMerge(uint16_t* dst, const uint16_t* first, const uint16_t* second,
                            uint32_t count, uint16_t position, uint32_t reserved) {
  merge_calls.push_back({dst, first, second, count, position, reserved});
  return 1;
}

// Marks the state so later calls can see they share it.
uint32_t KV_CALL RecordInsert(const uint16_t* src, uint16_t* dst, const ReadControl*,
                             uint32_t method, uint16_t channel, uint8_t* state) {
  insert_calls.push_back({src, dst, method, channel, state, state[0]});
  state[0] = static_cast<uint8_t>(channel + 1);
  return 1;
}

constexpr kv::SoftCalls RECORDING{
    .choose = RecordChoose, .merge = RecordMerge, .insert = RecordInsert};

// Four arrays whose sample at position k of channel c is c * 10000 + k.
struct Arrays {
  std::vector<uint16_t> data[4];
  explicit Arrays(size_t samples, bool numbered = true) {
    for (uint16_t c = 0; c < 4; ++c) {
      data[c].resize(samples);
      for (size_t k = 0; k < samples; ++k) {
        data[c][k] = numbered ? static_cast<uint16_t>(c * 10000 + k) : 0xEEEE;
      }
    }
  }
  kv::ChannelPointers Pointers() {
    return {data[0].data(), data[1].data(), data[2].data(), data[3].data()};
  }
};

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    choose_calls.clear();
    merge_calls.clear();
    insert_calls.clear();
  }
};

ReadControl Control(uint16_t mask, uint16_t time_base, uint32_t length) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = 30;
  control.ReadLength = length;
  return control;
}

// Runs a triggered record whose read delivers `filled` groups of the memory
// from position 0 on, in blocks of 128 as a high-speed link brings them.
bool RunRecord(const ReadControl& control, const kv::ReadoutRules& rules, uint32_t offset,
               const kv::ChannelPointers& out, size_t filled, kv::TriggeredRecord* record) {
  if (!kv::PrepareRecord(control, rules, record)) return false;
  kv::StreamSinks sinks = kv::RecordSinks(*record, offset, out);
  std::vector<uint8_t> bytes = kvtest::SampleGroups(0, static_cast<uint32_t>(filled));
  for (size_t at = 0; at < filled; at += 128) {
    kv::SplitSampleGroups(bytes.data() + at * 4, std::min<size_t>(128, filled - at), sinks, at);
  }
  kv::FinishRecord(*record, offset, sinks, filled, out, RECORDING);
  return true;
}

TEST_F(Delivery, RecordCopiesStraightFromTheAlignedPositionsOfEachLink) {
  constexpr uint32_t N = 200, OFFSET = 37;
  for (auto [rules, skew] : {std::pair{kv::USB_READOUT_RULES, 1u}, {kv::LAN_READOUT_RULES, 0u}}) {
    Arrays out(N, false);
    kv::TriggeredRecord record;
    ASSERT_TRUE(RunRecord(Control(0b1111, 20, N), rules, OFFSET, out.Pointers(), N + 1024, &record));
    for (uint16_t c = 0; c < 4; ++c) {
      EXPECT_EQ(record.work.pointers[c], nullptr) << "copies need no work array";
      uint32_t first = OFFSET + 512 - (c >= 2 ? skew : 0);
      EXPECT_EQ(out.data[c], kvtest::Samples(first, N, c)) << "channel " << c + 1;
    }
  }
  EXPECT_TRUE(merge_calls.empty());
}

TEST_F(Delivery, RecordZeroesWhatTheReadDidNotBring) {
  constexpr uint32_t N = 300, OFFSET = 100;
  Arrays out(N, false);
  kv::TriggeredRecord record;
  ASSERT_TRUE(RunRecord(Control(0b1111, 20, N), kv::USB_READOUT_RULES, OFFSET, out.Pointers(),
                        768, &record));
  std::vector<uint16_t> expected = kvtest::Samples(612, 156, 0);
  expected.resize(N, 0);
  EXPECT_EQ(out.data[0], expected);
}

TEST_F(Delivery, RecordMergesFromAlignedWorkArraysAndSkipsMissingArrays) {
  constexpr uint32_t N = 100, OFFSET = 5;
  Arrays out(N, false);
  kv::ChannelPointers pointers = out.Pointers();
  pointers[3] = nullptr;  // channel 4 gets the second pair's merge, but has no array
  kv::TriggeredRecord record;
  ASSERT_TRUE(RunRecord(Control(0b0001, 9, N), kv::USB_READOUT_RULES, OFFSET, pointers, 700,
                        &record));
  ASSERT_EQ(merge_calls.size(), 1u);
  const MergeCall& merge = merge_calls[0];
  EXPECT_EQ(merge.dst, out.data[0].data());
  EXPECT_EQ(std::vector<uint16_t>(merge.first, merge.first + N), kvtest::Samples(517, N, 0));
  EXPECT_EQ(std::vector<uint16_t>(merge.second, merge.second + N), kvtest::Samples(517, N, 1));
  EXPECT_EQ(merge.count, N);
  EXPECT_EQ(merge.position, 30);
  EXPECT_EQ(merge.reserved, 0u);
  EXPECT_EQ(out.data[1][0], 0xEEEE) << "channel 2 is not delivered";
  EXPECT_EQ(merge.first[700 - 517], 0) << "work positions the read did not bring are zero";
}

TEST_F(Delivery, RecordRefusesAReadBeyond32BitByteCounts) {
  kv::TriggeredRecord record;
  EXPECT_FALSE(kv::PrepareRecord(Control(0b1111, 5, 0xFFFFFFF0), kv::USB_READOUT_RULES, &record));
}

TEST_F(Delivery, InsertRunsTriggerSourceFirstWithOneSharedState) {
  constexpr uint32_t N = 10;
  Arrays work(N), out(N, false);
  ReadControl control = Control(0b1011, 3, N);
  control.TriggerSource = 2;
  kv::ChannelPointers pointers = out.Pointers();
  pointers[3] = nullptr;
  kv::InsertRecord(work.Pointers(), pointers, control, 7, RECORDING);
  ASSERT_EQ(insert_calls.size(), 3u);
  uint16_t expected_channels[] = {2, 0, 1};
  for (size_t i = 0; i < insert_calls.size(); ++i) {
    const InsertCall& call = insert_calls[i];
    EXPECT_EQ(call.channel, expected_channels[i]);
    EXPECT_EQ(call.src, work.data[call.channel].data());
    EXPECT_EQ(call.dst, out.data[call.channel].data());
    EXPECT_EQ(call.method, 7u);
    EXPECT_EQ(call.state, insert_calls[0].state);
  }
  EXPECT_EQ(insert_calls[0].state_on_entry, 0) << "the state starts zero-filled";
  EXPECT_EQ(insert_calls[1].state_on_entry, 3) << "later channels see what the first stored";
}

TEST_F(Delivery, ScanStartCopiesOrReducesFromTheFirstPosition) {
  Arrays work(1024);
  Arrays copied(300, false);
  kv::ScanStart fast{0, 1024, 804, 220, false, 220};
  kv::DeliverScanStart(fast, work.Pointers(), copied.Pointers(), RECORDING);
  EXPECT_EQ(copied.data[3][0], 30804);
  EXPECT_EQ(copied.data[3][219], 31023);
  EXPECT_EQ(copied.data[3][220], 0xEEEE);
  EXPECT_TRUE(choose_calls.empty());

  Arrays reduced(300, false);
  kv::ScanStart slow{0, 1024, 616, 408, true, 102};
  kv::DeliverScanStart(slow, work.Pointers(), reduced.Pointers(), RECORDING);
  ASSERT_EQ(choose_calls.size(), 4u);
  EXPECT_EQ(choose_calls[1].src, work.data[1].data() + 616);
  EXPECT_EQ(choose_calls[1].src_count, 408u);
  EXPECT_EQ(choose_calls[1].method, 8u);
  EXPECT_EQ(choose_calls[1].dst, reduced.data[1].data());
  EXPECT_EQ(choose_calls[1].dst_count, 102u);
}

TEST_F(Delivery, ScanChunkLandsAtItsOffset) {
  Arrays chunk(128), out(400, false);
  kv::DeliverScanChunk({80, 220, 80, false, 300}, chunk.Pointers(), out.Pointers(), RECORDING);
  EXPECT_EQ(out.data[2][219], 0xEEEE);
  EXPECT_EQ(out.data[2][220], 20000);
  EXPECT_EQ(out.data[2][299], 20079);
  EXPECT_EQ(out.data[2][300], 0xEEEE);

  kv::DeliverScanChunk({40, 230, 10, true, 240}, chunk.Pointers(), out.Pointers(), RECORDING);
  ASSERT_EQ(choose_calls.size(), 4u);
  EXPECT_EQ(choose_calls[0].src_count, 40u);
  EXPECT_EQ(choose_calls[0].dst, out.data[0].data() + 230);
  EXPECT_EQ(choose_calls[0].dst_count, 10u);
}

TEST_F(Delivery, RollWindowSlidesAndAppendsTheReducedChunk) {
  Arrays chunk(128);
  Arrays window(kv::ROLL_WINDOW_SAMPLES);
  kv::DeliverRollWindow({32, 10208, 10240}, chunk.Pointers(), window.Pointers(), RECORDING);
  EXPECT_EQ(window.data[1][0], 10032);
  EXPECT_EQ(window.data[1][10207], 10000 + 10239);
  EXPECT_EQ(window.data[1][10208], 10000) << "first reduced sample of the chunk";
  EXPECT_EQ(window.data[1][10239], 10000 + 124);

  Arrays filling(kv::ROLL_WINDOW_SAMPLES, false);
  kv::DeliverRollWindow({0, 64, 96}, chunk.Pointers(), filling.Pointers(), RECORDING);
  EXPECT_EQ(filling.data[0][63], 0xEEEE);
  EXPECT_EQ(filling.data[0][64], 0);
  EXPECT_EQ(filling.data[0][95], 124);
  EXPECT_EQ(filling.data[0][96], 0xEEEE);
}

TEST_F(Delivery, RollChunkReducesTo32AtTheStart) {
  Arrays chunk(128), out(40, false);
  kv::ChannelPointers pointers = out.Pointers();
  pointers[0] = nullptr;
  kv::DeliverRollChunk(chunk.Pointers(), pointers, RECORDING);
  ASSERT_EQ(choose_calls.size(), 3u);
  EXPECT_EQ(choose_calls[0].src_count, 128u);
  EXPECT_EQ(choose_calls[0].dst_count, 32u);
  EXPECT_EQ(out.data[3][31], 30124);
  EXPECT_EQ(out.data[3][32], 0xEEEE);
}

}  // namespace
