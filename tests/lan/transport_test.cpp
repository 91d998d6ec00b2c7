// The LAN command pattern: reply polling, pauses, what counts as a reply.
#include "tests/lan/lan_fixture.h"

namespace {

using kvtest::Answer;
using kvtest::Bytes;
using kvtest::LanTest;
using kvtest::Lines;
using kvlan::Query;
using kvlan::Reply;

const Bytes VERSION_QUERY = {0x09, 0x00};

using Polling = LanTest;

TEST_F(Polling, TakesTheReplyWithItsPauses) {
  peer_.Reply(VERSION_QUERY, {1, 2, 3, 4});
  Reply reply;
  reply.fill(0xEE);
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply, {5, 5}), 1);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(peer_.Log(), (Lines{"27", "09 00", "pause 5", "pause 5"}));
}

TEST_F(Polling, TimeOutReadsAsZerosAfterAHundredAttempts) {
  Reply reply;
  reply.fill(0xEE);
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 0);
  EXPECT_EQ(reply, Reply{});
  EXPECT_EQ(peer_.PollSteps(), kvlan::POLL_ATTEMPTS);
}

TEST_F(Polling, EmptyAndOverlongDatagramsAreSkipped) {
  peer_.ReplyWith(VERSION_QUERY, {Answer{{}}, Answer{Bytes(513, 0xCD)}, Answer{{0x5A}}});
  Reply reply;
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 1);
  EXPECT_EQ(reply[0], 0x5A);
  EXPECT_EQ(reply[1], 0) << "nothing of the overlong datagram stays";
  peer_.Reply(VERSION_QUERY, Bytes(512, 0x66));
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 1) << "512 bytes is a whole reply";
  EXPECT_EQ(reply[511], 0x66);
}

TEST_F(Polling, ShortDatagramOverwritesOnlyItsOwnBytes) {
  uint8_t buffer[kvlan::MAX_REPLY_SIZE];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  kvlan::SendPrelude(0);
  peer_.Datagrams();
  peer_.Send({1, 2});
  EXPECT_EQ(kvlan::PollReply(0, buffer), 1);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 0xEE}));
}

TEST_F(Polling, DatagramFromAnotherAddressIsDroppedAndChangesNothing) {
  kvtest::UdpPeer intruder("127.0.0.2");
  peer_.ReplyWith(VERSION_QUERY, {Answer{{0xBA, 0xD0}, &intruder}, Answer{{0x11}}});
  Reply reply;
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 1);
  EXPECT_EQ(reply[0], 0x11);
  EXPECT_EQ(reply[1], 0);
  peer_.ReplyWith(VERSION_QUERY, {Answer{{0xBA}, &intruder}});
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 0) << "the intruder alone is no reply";
  EXPECT_EQ(reply[0], 0);
  peer_.Clear();
  EXPECT_EQ(dsoLANOpenConnet(0, 2), 1u);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "21 00"})) << "requests still go to the instrument";
  EXPECT_TRUE(intruder.Datagrams().empty());
}

TEST_F(Polling, ReplyFromAnotherPortOfThePeerMovesTheDestination) {
  kvtest::UdpPeer moved;
  peer_.ReplyWith(VERSION_QUERY, {Answer{{0x22}, &moved}});
  Reply reply;
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 1);
  EXPECT_EQ(reply[0], 0x22);
  peer_.Clear();
  EXPECT_EQ(dsoLANOpenConnet(0, 3), 1u);
  EXPECT_EQ(moved.Log(), (Lines{"27", "28 00"}));
  EXPECT_TRUE(peer_.Datagrams().empty());
}

TEST_F(Polling, StaleDatagramsAreDiscardedBeforeTheNextRequest) {
  // Without sequence numbers the only way to pair a reply with its request
  // is to drop what is already waiting when the request goes out.
  struct Case {
    const char* name;
    std::vector<Answer> first_answers;  // to the first query; the rest stay queued
    uint16_t first_result;
  } cases[] = {
      {"reply after its poll gave up", {}, 0},
      {"reply sent twice", {Answer{{0x11, 0x11, 0x11, 0x11}}, Answer{{0x11, 0x11, 0x11, 0x11}}}, 1},
  };
  for (const Case& c : cases) {
    peer_.ReplyWith(VERSION_QUERY, c.first_answers);
    Reply reply;
    EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), c.first_result) << c.name;
    peer_.Send({0x77, 0x01});  // late, or one more copy, on the socket before the next request
    peer_.Reply({0x0A, 0x00}, {0x0A, 0x0B, 0x0C, 0x0D});
    EXPECT_EQ(Query(0, kv::QueryPacket(0x0A), reply), 1) << c.name;
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D})) << c.name;
    peer_.Clear();
  }
}

TEST_F(Polling, ReplyShorterThanTheBytesReadIsNotTaken) {
  peer_.ReplyWith(VERSION_QUERY, {Answer{{0x01, 0x02}}, Answer{{0x05, 0x06, 0x07, 0x08}}});
  Reply reply;
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply, {}, 4), 1);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{5, 6, 7, 8, 0}));
  peer_.Reply(VERSION_QUERY, {0x01, 0x02, 0x03});
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply, {}, 4), 0) << "the short reply alone";
  EXPECT_EQ(reply, Reply{});
}

TEST_F(Polling, ClosedSlotTimesOut) {
  dsoLANClose(0);
  Reply reply;
  EXPECT_EQ(Query(0, kv::QueryPacket(0x09), reply), 0);
  EXPECT_EQ(peer_.PollSteps(), kvlan::POLL_ATTEMPTS);
}

}  // namespace
