// The layer's LAN reader against a scripted instrument that loses,
// duplicates, reorders, cuts short and misplaces chosen datagrams and
// requests: the record equals the lossless one, or the read says it failed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "libkvscope/lan_readout.h"
#include "tests/libkvscope/scripted_link.h"

namespace {

using lantest::Fault;
using lantest::Mangle;
using lantest::ScriptedLink;
using namespace std::chrono_literals;

constexpr uint32_t DATAGRAMS = 40;  // five windows of eight
constexpr uint32_t START = 0x123400;
constexpr kvlayer::WindowBounds EIGHT{8, 8};
// Exchanges of a clean read: five windows, then a lone datagram per position.
constexpr unsigned CLEAN_EXCHANGES = 5 + DATAGRAMS;

struct Arrays {
  std::array<std::vector<uint16_t>, 4> samples;
  Arrays() {
    for (auto& s : samples) s.assign(DATAGRAMS * lantest::GROUPS, 0xFFFF);
  }
  kv::StreamSinks Sinks() {
    return kv::WholeArrays({samples[0].data(), samples[1].data(), samples[2].data(), samples[3].data()},
                           samples[0].size());
  }
  // Positions whose samples are not those of the memory from START.
  size_t Wrong() const {
    size_t wrong = 0;
    for (uint32_t p = 0; p < DATAGRAMS * lantest::GROUPS; ++p) {
      for (unsigned c = 0; c < 4; ++c) wrong += samples[c][p] != lantest::SampleByte(START + p, c);
    }
    return wrong;
  }
};

struct Case {
  const char* name;
  std::vector<Mangle> script;
  bool always = false;    // the faults hit every exchange
  bool mended = true;     // the read must come out complete
  unsigned extra = 0;     // re-asked positions beyond a clean read, when mended
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LanReaderFaults : public testing::TestWithParam<Case> {};

TEST_P(LanReaderFaults, RecordIsRightOrTheReadFails) {
  const Case& c = GetParam();
  ScriptedLink link(0, c.script, c.always);
  kvlayer::LanReader reader(link, 50ms, EIGHT);
  Arrays arrays;
  kvlayer::LanReadResult result = reader.Read(START, DATAGRAMS, arrays.Sinks());
  if (result.complete) {
    EXPECT_EQ(arrays.Wrong(), 0u);
    EXPECT_EQ(result.lost, 0u);
  } else {
    EXPECT_GT(result.lost, 0u);
  }
  EXPECT_EQ(result.complete, c.mended);
  if (c.mended) {
    EXPECT_EQ(link.instrument().exchanges(), CLEAN_EXCHANGES + c.extra);
  }
}

// Exchanges 0-4 are the windows (exchange 2 holds positions 16-23), 5-44
// the lone datagrams of positions 0-39, then the re-asked ones.
INSTANTIATE_TEST_SUITE_P(
    Scripts, LanReaderFaults,
    testing::Values(
        Case{"clean", {}},
        // What a window that came short did bring is placed by the lone datagrams.
        Case{"lost_datagram", {{2, Fault::DROP, 3}}, false, true, 1},
        // ... unless it came out of order: then its whole stretch is asked again.
        Case{"lost_and_swapped_in_a_short_window", {{2, Fault::DROP, 1}, {2, Fault::SWAP, 4}}, false,
             true, 8},
        // A doubled datagram leaves two equal neighbours: the window witnesses nothing.
        Case{"duplicated_datagram", {{2, Fault::DUPLICATE, 3}}, false, true, 8},
        Case{"swapped_datagrams", {{2, Fault::SWAP, 2}}, false, true, 2},
        Case{"short_datagram", {{2, Fault::TRUNCATE, 5}}, false, true, 8},
        Case{"stale_datagram_first", {{2, Fault::STALE, 0}}, false, true, 8},
        Case{"lost_and_duplicated_keep_the_count", {{2, Fault::DROP, 1}, {2, Fault::DUPLICATE, 5}},
             false, true, 8},
        // Position 20 is lost from its window, position 19's lone read never
        // goes out and position 20's lone read starts where 19's left the
        // instrument, so it brings 19's bytes: they must not be taken for 20.
        // Positions 16 and 17 lost from their window; in the descending second
        // round 18's lone read never goes out and 17's starts where 18's left
        // the instrument, so 17's lone holds 18's bytes, as 18's does: the
        // window's datagram of 18 matches two places and is not placed.
        Case{"stale_lone_matching_a_short_window_twice",
             {{2, Fault::DROP, 0}, {2, Fault::DROP, 1}, {21, Fault::LOSE_READ}, {50, Fault::LOSE_READ},
              {51, Fault::LOSE_START}},
             false, true, 12},
        Case{"stale_lone_beside_a_lost_one",
             {{2, Fault::DROP, 4}, {24, Fault::LOSE_READ}, {25, Fault::LOSE_START}}, false, true, 10},
        // A doubled 0x05 request streams on from where the first stream ended:
        // with the first datagram lost, window 2 receives positions 17-24 and
        // position 16's lone read receives 17. The surplus datagram after the
        // window's last refuses the window, so the two do not agree.
        Case{"doubled_read_request_with_a_lost_first_datagram",
             {{2, Fault::DOUBLE_READ}, {2, Fault::DROP, 0}, {21, Fault::DOUBLE_READ}, {21, Fault::DROP, 0}},
             false, true, 9},
        // The same fault on both of position 16's lone reads (exchange 52 is
        // its read in the descending round): each kind is misled by its own
        // read length, so the two misled reads do not agree.
        Case{"doubled_read_request_misleading_both_lone_reads",
             {{2, Fault::DOUBLE_READ}, {2, Fault::DROP, 0}, {21, Fault::DOUBLE_READ}, {21, Fault::DROP, 0},
              {52, Fault::DOUBLE_READ}, {52, Fault::DROP, 0}},
             false, true, 10},
        // Position 16's ascending read, misled by a doubled 0x05 request, brings
        // what lies one read length on. Its descending read follows position
        // 17's whose 0x05 request was lost, and its own start is lost: it reads
        // from 17. The ascending read length is not a whole datagram, so the two
        // do not meet at 17.
        Case{"doubled_read_request_and_a_read_from_the_position_above",
             {{2, Fault::DUPLICATE, 3}, {21, Fault::DOUBLE_READ}, {21, Fault::DROP, 0}, {51, Fault::LOSE_READ},
              {52, Fault::LOSE_START}},
             false, true, 12},
        // A window and a descending read do not confirm each other: these
        // positions wait for the third round.
        Case{"lost_read_start_of_a_lone_datagram", {{5, Fault::LOSE_START}}, false, true, 2},
        Case{"lost_read_request", {{6, Fault::LOSE_READ}}, false, true, 2},
        Case{"lost_read_length", {{5, Fault::LOSE_LENGTH}}, false, true, 0},
        // Lone datagrams have no neighbour to swap with.
        Case{"every_window_swapped", {{0, Fault::SWAP, 2}}, true, true, 10},
        Case{"every_first_datagram_lost", {{0, Fault::DROP, 0}}, true, false},
        Case{"every_read_start_lost", {{0, Fault::LOSE_START}}, true, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct QueryCase {
  const char* name;
  std::vector<Mangle> script;
  bool always;
  bool answered;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class TriggerAddressQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(TriggerAddressQuery, IsAskedAgainAndNeverReadsAsZero) {
  const QueryCase& c = GetParam();
  ScriptedLink link(0x012345, c.script, c.always);
  kvlayer::LanReader reader(link, 20ms, EIGHT);
  uint32_t address = 7;
  EXPECT_EQ(reader.TriggerAddress(&address), c.answered);
  EXPECT_EQ(address, c.answered ? 0x012345u : 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TriggerAddressQuery,
    testing::Values(QueryCase{"answered", {}, false, true},
                    QueryCase{"first_reply_lost", {{0, Fault::DROP}}, false, true},
                    QueryCase{"never_answered", {{0, Fault::DROP}}, true, false}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

}  // namespace
