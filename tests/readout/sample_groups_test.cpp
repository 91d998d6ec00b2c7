// Splitting sample groups into channel arrays and windows.
#include <gtest/gtest.h>

#include <vector>

#include "readout/sample_groups.h"

namespace {

using Samples = std::vector<uint16_t>;

TEST(SplitSampleGroups, SendsByteKOfEachGroupToChannelKAtItsStreamPosition) {
  const uint8_t bytes[] = {1, 2, 3, 4, 0xF5, 0xF6, 0xF7, 0xF8};
  Samples a(4), b(4), c(4), d(4);
  kv::SplitSampleGroups(bytes, 2, kv::WholeArrays({a.data(), b.data(), c.data(), d.data()}, 4), 1);
  EXPECT_EQ(a, (Samples{0, 1, 0xF5, 0}));
  EXPECT_EQ(b, (Samples{0, 2, 0xF6, 0}));
  EXPECT_EQ(c, (Samples{0, 3, 0xF7, 0}));
  EXPECT_EQ(d, (Samples{0, 4, 0xF8, 0}));
}

TEST(SplitSampleGroups, KeepsOnlyEachSinksWindow) {
  // Groups at stream positions 10..17; byte = position * 4 + channel.
  std::vector<uint8_t> bytes(8 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(40 + i);
  Samples first(3, 0xEEEE), last(4, 0xEEEE), outside(2, 0xEEEE);
  kv::StreamSinks sinks{kv::StreamSink{first.data(), 8, 3}, kv::StreamSink{last.data(), 15, 4},
                        kv::StreamSink{outside.data(), 20, 2}, kv::StreamSink{}};
  kv::SplitSampleGroups(bytes.data(), 8, sinks, 10);
  EXPECT_EQ(first, (Samples{0xEEEE, 0xEEEE, 40}));  // window 8..10
  EXPECT_EQ(last, (Samples{61, 65, 69, 0xEEEE}));   // window 15..18
  EXPECT_EQ(outside, (Samples{0xEEEE, 0xEEEE}));
}

TEST(ClearUnfilled, ZeroesEachWindowFromTheFirstPositionNotDelivered) {
  Samples early(4, 7), late(4, 7), done(4, 7);
  kv::StreamSinks sinks{kv::StreamSink{early.data(), 0, 4}, kv::StreamSink{late.data(), 10, 4},
                        kv::StreamSink{done.data(), 2, 4}, kv::StreamSink{}};
  kv::ClearUnfilled(sinks, 6);
  EXPECT_EQ(early, (Samples{7, 7, 7, 7}));
  EXPECT_EQ(late, (Samples{0, 0, 0, 0}));
  EXPECT_EQ(done, (Samples{7, 7, 7, 7}));
  kv::ClearUnfilled(sinks, 3);
  EXPECT_EQ(early, (Samples{7, 7, 7, 0}));
  EXPECT_EQ(done, (Samples{7, 0, 0, 0}));
}

TEST(TakeChannelArrays, TakesOnlyTheChannelsAsked) {
  kv::ChannelArrays arrays;
  ASSERT_TRUE(kv::TakeChannelArrays(5, true, &arrays, 0b1010));
  EXPECT_EQ(arrays.pointers[0], nullptr);
  EXPECT_EQ(arrays.pointers[2], nullptr);
  ASSERT_NE(arrays.pointers[1], nullptr);
  ASSERT_NE(arrays.pointers[3], nullptr);
  EXPECT_EQ(Samples(arrays.pointers[3], arrays.pointers[3] + 5), Samples(5, 0));
}

}  // namespace
