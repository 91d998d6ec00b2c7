// A triggered record read over the scripted LAN link must show its trigger:
// the source channel crosses the level in the trigger's direction at the
// trigger index. A read that landed elsewhere in the memory is read again
// and at last refused; right records on any source and either edge pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kvscope.h"
#include "libkvscope/lan_sample_path.h"
#include "libkvscope/trigger_check.h"
#include "tests/libkvscope/scripted_link.h"

namespace {

using lantest::Fault;
using lantest::ScriptedInstrument;
using lantest::ScriptedLink;
using namespace std::chrono_literals;

constexpr uint32_t TRIGGER_ADDRESS = 0x012000;
constexpr uint32_t LENGTH = 1024;
constexpr uint16_t LEVEL = 128;
// The memory position a read of the scripted instrument puts at the
// trigger index (sample 512 of 1024 at 50 %).
constexpr uint32_t TRIGGER_POSITION = TRIGGER_ADDRESS + LENGTH / 2;

enum class Signal { RAMP, NOISY_RAMP, RAMP_AGAINST, FLAT_ABOVE };

struct Case {
  const char* name;
  unsigned source;
  bool falling;
  Signal signal;
  bool shifted;  // every read starts SHIFT groups off
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A slow ramp through the level at TRIGGER_POSITION (a quarter code a
// sample), in the trigger's direction (RAMP_AGAINST: the other); noisy ramps add up to two codes of
// noise but keep the crossing where the instrument found it.
uint8_t SourceCode(const Case& c, uint32_t position) {
  if (c.signal == Signal::FLAT_ABOVE) return LEVEL + 40;
  int offset = static_cast<int>(position - TRIGGER_POSITION);
  bool falling = c.falling != (c.signal == Signal::RAMP_AGAINST);
  int code = LEVEL + (falling ? -offset : offset) / 4;
  if (offset < 0 && code == LEVEL) code += falling ? 1 : -1;
  if (c.signal == Signal::NOISY_RAMP && offset != 0 && offset != -1) {
    code += static_cast<int>(lantest::SampleByte(position, 0) % 5) - 2;
  }
  return static_cast<uint8_t>(std::clamp(code, 0, 255));
}

class TriggerShown : public testing::TestWithParam<Case> {};

TEST_P(TriggerShown, WrongPlacedRecordsAreRefused) {
  const Case& c = GetParam();
  std::vector<lantest::Mangle> script;
  if (c.shifted) script.push_back({0, Fault::SHIFT_START});
  auto instrument = std::make_shared<ScriptedInstrument>(TRIGGER_ADDRESS, script, true);
  instrument->SetMemory([&c](uint32_t position, unsigned channel) {
    return channel == c.source ? SourceCode(c, position) : lantest::SampleByte(position, channel);
  });
  kvlayer::LanSamplePath path(std::make_unique<ScriptedLink>(instrument), 50ms, {8, 8});
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = 20;
  control.TriggerSource = static_cast<uint16_t>(c.source);
  control.TriggerPosition = 50;
  control.ReadLength = LENGTH;
  std::array<std::vector<uint16_t>, 4> codes;
  for (auto& channel : codes) channel.assign(LENGTH, 0);
  kv::ChannelPointers out{codes[0].data(), codes[1].data(), codes[2].data(), codes[3].data()};
  kvlayer::TriggerCondition trigger{.level = LEVEL, .falling = c.falling};
  std::string detail;
  EXPECT_EQ(path.ReadRecord(control, out, &detail, &trigger), c.status) << detail;
}

INSTANTIATE_TEST_SUITE_P(
    Records, TriggerShown,
    testing::Values(Case{"rising_ch1", 0, false, Signal::RAMP, false, KV_OK},
                    Case{"falling_ch2", 1, true, Signal::RAMP, false, KV_OK},
                    Case{"noisy_rising_ch3", 2, false, Signal::NOISY_RAMP, false, KV_OK},
                    Case{"noisy_falling_ch4", 3, true, Signal::NOISY_RAMP, false, KV_OK},
                    Case{"shifted_rising", 0, false, Signal::RAMP, true, KV_ERR_DATA},
                    Case{"shifted_noisy_falling", 3, true, Signal::NOISY_RAMP, true, KV_ERR_DATA},
                    Case{"wrong_direction", 1, false, Signal::RAMP_AGAINST, false, KV_ERR_DATA},
                    Case{"no_crossing", 2, false, Signal::FLAT_ABOVE, false, KV_ERR_DATA}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The crossing's edges and the record's ends, on codes alone.
TEST(ShowsTrigger, CrossingAtTheIndexWithinOneCode) {
  const std::vector<uint16_t> rise = {120, 126, 127, 130, 135};
  const std::vector<uint16_t> fall = {135, 130, 129, 127, 120};
  struct Row {
    const std::vector<uint16_t>* codes;
    size_t index;
    bool falling;
    bool shown;
  };
  const Row rows[] = {
      {&rise, 3, false, true},  {&rise, 2, false, true},   // 127 is one code under 128
      {&rise, 1, false, false}, {&rise, 4, false, false},  // the crossing is elsewhere
      {&rise, 3, true, false},  {&fall, 3, true, true},  {&fall, 1, true, false},
      {&rise, 0, false, false}, {&fall, 0, false, true},   // 0 %: only the sample after
      {&rise, 5, false, false}, {&fall, 5, false, true},   // 100 %: only the sample before
      {&rise, 6, false, false},
  };
  kvlayer::TriggerCondition rising{.level = LEVEL, .falling = false};
  kvlayer::TriggerCondition falling{.level = LEVEL, .falling = true};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "index " << row.index << (row.falling ? " falling" : " rising"));
    EXPECT_EQ(kvlayer::ShowsTrigger(row.codes->data(), row.codes->size(), row.index,
                                    row.falling ? falling : rising),
              row.shown);
  }
}

}  // namespace
