// Positioning and progress bookkeeping of scan and roll readouts.
#include <gtest/gtest.h>

#include "readout/stream_readout.h"

namespace {

ReadControl Control(uint32_t length, uint16_t position, uint16_t time_base, uint32_t progress = 0) {
  ReadControl control{};
  control.ReadLength = length;
  control.TriggerPosition = position;
  control.TimeBaseIndex = time_base;
  control.ReadProgress = progress;
  return control;
}

TEST(ScanStart, PositionsBeforeTheTriggerWithoutWrap) {
  struct Case {
    uint32_t trigger;
    ReadControl control;
    uint32_t start, groups, first, available;
    bool decimate;
    uint32_t progress;
  } cases[] = {
      {5000, Control(1000, 10, 23), 4608, 1024, 804, 220, false, 220},
      {5000, Control(2000, 10, 24), 4096, 1536, 616, 920, true, 230},
      // 400 below address 0: the start travels as -512.
      {100, Control(1000, 50, 0), static_cast<uint32_t>(-512), 1024, 624, 400, false, 400},
      // Fewer samples wanted than the read holds.
      {5000, Control(100, 10, 0), 4608, 1024, 894, 130, false, 100},
      {0, Control(0, 0, 30), 0, 1024, 512, 512, true, 0},
  };
  for (const Case& c : cases) {
    kv::ScanStart plan = kv::PlanScanStart(c.trigger, c.control);
    EXPECT_EQ(plan.start, c.start) << c.trigger << " " << c.control.ReadLength;
    EXPECT_EQ(plan.read_groups, c.groups) << c.trigger << " " << c.control.ReadLength;
    EXPECT_EQ(plan.first, c.first) << c.trigger << " " << c.control.ReadLength;
    EXPECT_EQ(plan.available, c.available) << c.trigger << " " << c.control.ReadLength;
    EXPECT_EQ(plan.decimate, c.decimate) << c.trigger << " " << c.control.ReadLength;
    EXPECT_EQ(plan.progress, c.progress) << c.trigger << " " << c.control.ReadLength;
  }
}

TEST(ScanChunk, AddsOneChunkUntilTheRecordIsFull) {
  struct Case {
    ReadControl control;
    bool accumulate;
    uint32_t source, offset, count;
    bool decimate;
    uint32_t progress;
  } cases[] = {
      {Control(1000, 0, 10, 220), false, 128, 0, 128, false, 348},
      {Control(1000, 0, 10, 220), true, 128, 220, 128, false, 348},
      {Control(348, 0, 10, 220), true, 128, 220, 128, false, 348},
      {Control(300, 0, 10, 220), false, 80, 0, 80, false, 300},
      {Control(300, 0, 10, 220), true, 80, 220, 80, false, 300},
      {Control(300, 0, 10, 300), true, 0, 300, 0, false, 300},
      // Beyond the contract: nothing is delivered, progress returns to the length.
      {Control(300, 0, 10, 400), true, 0, 400, 0, false, 300},
      {Control(1000, 0, 24, 230), false, 128, 0, 32, true, 262},
      {Control(1000, 0, 30, 230), true, 128, 230, 32, true, 262},
      // The last slow chunk still takes 4 raw samples per delivered one.
      {Control(262, 0, 24, 230), true, 128, 230, 32, true, 262},
      {Control(240, 0, 24, 230), false, 40, 0, 10, true, 240},
      {Control(240, 0, 24, 230), true, 40, 230, 10, true, 240},
      {Control(240, 0, 24, 240), false, 0, 0, 0, true, 240},
  };
  for (const Case& c : cases) {
    kv::ScanChunk step = kv::PlanScanChunk(c.control, c.accumulate);
    std::string label = std::to_string(c.control.ReadProgress) + " of " +
                        std::to_string(c.control.ReadLength) + " at " +
                        std::to_string(c.control.TimeBaseIndex) +
                        (c.accumulate ? " accumulating" : "");
    EXPECT_EQ(step.source_count, c.source) << label;
    EXPECT_EQ(step.dest_offset, c.offset) << label;
    EXPECT_EQ(step.dest_count, c.count) << label;
    EXPECT_EQ(step.decimate, c.decimate) << label;
    EXPECT_EQ(step.progress, c.progress) << label;
  }
}

TEST(RollWindow, FillsThenSlidesByOneChunk) {
  struct Case {
    uint32_t progress, shift, offset, after;
  } cases[] = {
      {1, 0, 0, 32},         // armed: counts as empty
      {0, 0, 0, 32},
      {32, 0, 32, 64},
      {10208, 0, 10208, 10240},
      {10240, 32, 10208, 10240},
      {10230, 22, 10208, 10240},
      {0xFFFFFFF0, 10240, 10208, 10240},
  };
  for (const Case& c : cases) {
    kv::RollStep step = kv::PlanRollWindow(c.progress);
    EXPECT_EQ(step.shift, c.shift) << c.progress;
    EXPECT_EQ(step.dest_offset, c.offset) << c.progress;
    EXPECT_EQ(step.progress, c.after) << c.progress;
  }
}

TEST(RollArmStart, ClearsTheLowNineBits) {
  EXPECT_EQ(kv::RollArmStart(0x012345), 0x012200u);
  EXPECT_EQ(kv::RollArmStart(0x012200), 0x012200u);
}

}  // namespace
