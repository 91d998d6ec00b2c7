// Waveform readout over LAN against a peer that serves the sample path:
// requests and pauses, the start without wrap, the alignment of all four
// channels alike, delivery without RawAllChannels, scan and roll.
#include <array>

#include "KVSoftDll.h"
#include "lan/sample_path.h"
#include "tests/lan/lan_fixture.h"
#include "tests/lan/sample_server.h"

namespace {

using kvtest::Bytes;
using kvtest::Lines;
using kvtest::SampleAt;

constexpr uint16_t UNTOUCHED = 0xBEEF;

struct Arrays {
  explicit Arrays(size_t samples) {
    for (auto& a : data) a.assign(samples, UNTOUCHED);
  }
  std::array<std::vector<uint16_t>, 4> data;
  uint16_t* operator[](size_t c) { return data[c].data(); }
};

ReadControl Control(uint32_t length, uint16_t position, uint16_t time_base, uint16_t mask = 0xF) {
  ReadControl control{};
  control.ChannelMask = mask;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = position;
  control.ReadLength = length;
  return control;
}

// The requests of a trigger-address read and of setting a read window.
Lines WindowRequests(const char* start, const char* length) {
  return {"27", "17 00", "pause 5", "pause 5", "27", start, "pause 5", "27", length, "pause 5"};
}
const Lines SAMPLE_READ = {"27", "05 00", "pause 5"};

class LanReadout : public kvtest::LanTest {
 protected:
  void SetUp() override {
    LanTest::SetUp();
    server_.Attach(peer_);
  }
  void TearDown() override {
    peer_.SetHandler({});
    LanTest::TearDown();
  }
  // Expects channel c's first `count` samples to come from memory position first + k.
  void ExpectFrom(Arrays& out, uint32_t channel, uint32_t first, size_t count) {
    for (size_t k = 0; k < count; ++k) {
      ASSERT_EQ(out[channel][k], SampleAt(first + static_cast<uint32_t>(k), channel))
          << "channel " << channel << " position " << k;
    }
  }

  kvtest::SampleServer server_;
};

TEST_F(LanReadout, TriggeredRecordAlignsAllFourChannelsAlike) {
  server_.trigger = 5000;
  ReadControl control = Control(1000, 10, 20);
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 1);
  // d = 4900, o = 292, start 4608; 2N + 2048 = 4048 units, 15 datagrams.
  EXPECT_EQ(peer_.Log(), kvtest::Concat({WindowRequests("13 00 FF 11 00 00 00 80",
                                                        "1B 00 D0 0F 00 00 00 00"),
                                         SAMPLE_READ}));
  for (uint32_t c = 0; c < 4; ++c) ExpectFrom(out, c, 4608 + 804, 1000);
  EXPECT_EQ(server_.pointer, 4608u + 15 * 128);
}

TEST_F(LanReadout, StartBelowZeroTravelsAsTwosComplementWithoutWrap) {
  server_.trigger = 100;
  ReadControl control = Control(1000, 50, 20);
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 1);
  EXPECT_EQ(peer_.Datagrams()[3], (Bytes{0x13, 0x00, 0xFF, 0xFD, 0xFF, 0xFF, 0x00, 0x80}));
  for (uint32_t c = 0; c < 4; ++c) ExpectFrom(out, c, static_cast<uint32_t>(-512) + 624, 1000);
}

TEST_F(LanReadout, RawAllChannelsIsNotReadAndLoneChannelsAreMerged) {
  server_.trigger = 5000;
  ReadControl control = Control(1000, 10, 5, 0x1);
  control.RawAllChannels = 1;
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 1);
  std::array<std::vector<uint16_t>, 4> work;
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint32_t k = 0; k < 1000; ++k) work[c].push_back(SampleAt(4608 + 804 + k, c));
  }
  std::vector<uint16_t> first(1000), second(1000);
  dsoSFProcessALTData(first.data(), work[0].data(), work[1].data(), 1000, 10, 0);
  dsoSFProcessALTData(second.data(), work[2].data(), work[3].data(), 1000, 10, 0);
  EXPECT_EQ(out.data[0], first);
  EXPECT_EQ(out.data[3], second) << "channel 4 gets the pair's merge although it is off";
  EXPECT_EQ(out[1][0], UNTOUCHED);
  EXPECT_EQ(out[2][0], UNTOUCHED);

  control.ChannelMask = 0xF;
  Arrays all(1000);
  EXPECT_EQ(dsoLANGetData(0, all[0], all[1], all[2], all[3], &control), 1);
  for (uint32_t c = 0; c < 4; ++c) ExpectFrom(all, c, server_.pointer - 15 * 128 + 804, 1000);
}

TEST_F(LanReadout, AlternateModeDeliversOnlyTheTriggerSource) {
  server_.trigger = 5000;
  ReadControl control = Control(1000, 10, 20);
  control.AltMode = 1;
  control.TriggerSource = 2;
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 1);
  ExpectFrom(out, 2, 4608 + 804, 1000);
  EXPECT_EQ(out[0][0], UNTOUCHED);
  EXPECT_EQ(out[3][0], UNTOUCHED);
}

TEST_F(LanReadout, TimeOutEndsTheReadWithZeroAndKeepsWhatCame) {
  server_.trigger = 5000;
  server_.datagrams_left = 8;
  ReadControl control = Control(1000, 10, 20);
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetData(0, out[0], out[1], out[2], out[3], &control), 0);
  ExpectFrom(out, 0, 4608 + 804, 8 * 128 - 804);
  EXPECT_EQ(out[0][8 * 128 - 804], 0) << "positions no datagram filled read as 0";
  EXPECT_EQ(out[3][999], 0);
}

// A trigger address that never came is no address: the reads that start
// from it fail at once, send nothing more and leave the arrays alone.
TEST_F(LanReadout, UnansweredTriggerAddressFailsWithoutReading) {
  server_.answers_trigger = false;
  const Lines QUERY_ONLY = {"27", "17 00", "pause 5", "pause 5"};
  struct Read {
    const char* name;
    uint16_t (*call)(Arrays& out, ReadControl& control);
  };
  const Read READS[] = {
      {"dsoLANGetData", [](Arrays& o, ReadControl& c) { return dsoLANGetData(0, o[0], o[1], o[2], o[3], &c); }},
      {"dsoSDLANGetData",
       [](Arrays& o, ReadControl& c) { return dsoSDLANGetData(0, o[0], o[1], o[2], o[3], &c, 0); }},
      {"dsoLANGetScanData",
       [](Arrays& o, ReadControl& c) { return dsoLANGetScanData(0, o[0], o[1], o[2], o[3], &c); }},
      {"dsoLANStartRoll", [](Arrays&, ReadControl&) { return static_cast<uint16_t>(dsoLANStartRoll(0)); }},
  };
  for (const Read& read : READS) {
    peer_.Clear();
    ReadControl control = Control(1000, 10, 20);
    Arrays out(1000);
    EXPECT_EQ(read.call(out, control), 0) << read.name;
    EXPECT_EQ(peer_.Log(), QUERY_ONLY) << read.name;
    EXPECT_EQ(control.ReadProgress, 0u) << read.name;
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(out[c][0], UNTOUCHED) << read.name << " channel " << c;
  }
}

TEST_F(LanReadout, InterpolatedRecordAboveStepNineIsThePlainRecord) {
  server_.trigger = 5000;
  ReadControl control = Control(1000, 10, 10);
  Arrays plain(1000), interpolated(1000);
  EXPECT_EQ(dsoLANGetData(0, plain[0], plain[1], plain[2], plain[3], &control), 1);
  EXPECT_EQ(dsoSDLANGetData(0, interpolated[0], interpolated[1], interpolated[2],
                            interpolated[3], &control, 0),
            1);
  EXPECT_EQ(plain.data, interpolated.data);
  control.TimeBaseIndex = 5;
  Arrays fast(1000);
  EXPECT_EQ(dsoSDLANGetData(0, fast[0], fast[1], fast[2], fast[3], &control, 0), 1);
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(std::count(fast.data[c].begin(), fast.data[c].end(), UNTOUCHED), 0) << c;
  }
}

TEST_F(LanReadout, StartRollArmsTheReadWithTheAlignedAddress) {
  server_.trigger = 0x012345;
  EXPECT_EQ(dsoLANStartRoll(0), 1);
  EXPECT_EQ(peer_.Log(), WindowRequests("13 00 FF 21 01 00 00 80", "1B 00 00 08 00 00 00 00"));
}

TEST_F(LanReadout, ScanStartsAtItsPointAndContinuesWhereTheReadEnded) {
  server_.trigger = 5000;
  ReadControl control = Control(1000, 10, 10);
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 1);
  EXPECT_EQ(peer_.Log(), kvtest::Concat({WindowRequests("13 00 FF 11 00 00 00 80",
                                                        "1B 00 00 08 00 00 00 00"),
                                         SAMPLE_READ}));
  EXPECT_EQ(control.ReadProgress, 220u);
  for (uint32_t c = 0; c < 4; ++c) ExpectFrom(out, c, 4608 + 804, 220);

  peer_.Clear();
  EXPECT_EQ(dsoLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 1);
  EXPECT_EQ(peer_.Log(), (Lines{"27", "1B 00 00 01 00 00 00 00", "pause 5", "27", "05 00",
                                "pause 5"}));
  EXPECT_EQ(control.ReadProgress, 348u);
  for (uint32_t c = 0; c < 4; ++c) ExpectFrom(out, c, 4608 + 1024, 128);

  Arrays accumulated(1000);
  EXPECT_EQ(dsoSDLANGetScanData(0, accumulated[0], accumulated[1], accumulated[2],
                                accumulated[3], &control),
            1);
  EXPECT_EQ(control.ReadProgress, 476u);
  EXPECT_EQ(accumulated[0][347], UNTOUCHED);
  EXPECT_EQ(accumulated[0][348], SampleAt(4608 + 1152, 0));
}

TEST_F(LanReadout, FailedScanReadLeavesProgressAlone) {
  server_.trigger = 5000;
  server_.datagrams_left = 0;
  ReadControl control = Control(1000, 10, 10);
  Arrays out(1000);
  EXPECT_EQ(dsoLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 0);
  EXPECT_EQ(control.ReadProgress, 0u);
  control.ReadProgress = 500;
  EXPECT_EQ(dsoSDLANGetScanData(0, out[0], out[1], out[2], out[3], &control), 0);
  EXPECT_EQ(control.ReadProgress, 500u);
}

TEST_F(LanReadout, RollDropsTheArmedReadThenDeliversReducedChunks) {
  server_.trigger = 0x012345;
  ASSERT_EQ(dsoLANStartRoll(0), 1);
  peer_.Clear();
  ReadControl control = Control(0, 0, 30);
  Arrays out(10240);
  EXPECT_EQ(dsoLANGetRollData(0, out[0], out[1], out[2], out[3], &control), 0);
  EXPECT_EQ(peer_.Log(), SAMPLE_READ) << "no read start or length before the discard read";
  EXPECT_EQ(control.ReadProgress, 1u);
  EXPECT_EQ(out[0][0], UNTOUCHED);
  EXPECT_EQ(server_.pointer, 0x012200u + 1024);

  uint32_t chunk_start = server_.pointer;
  EXPECT_EQ(dsoLANGetRollData(0, out[0], out[1], out[2], out[3], &control), 1);
  EXPECT_EQ(control.ReadProgress, 1u);
  for (uint32_t c = 0; c < 4; ++c) {
    std::vector<uint16_t> raw, reduced(32);
    for (uint32_t k = 0; k < 128; ++k) raw.push_back(SampleAt(chunk_start + k, c));
    dsoSFChooseData(raw.data(), 128, 8, reduced.data(), 32);
    EXPECT_EQ(std::vector<uint16_t>(out[c], out[c] + 32), reduced) << c;
  }
  EXPECT_EQ(dsoSDLANGetRollData(0, out[0], out[1], out[2], out[3], &control), 1);
  EXPECT_EQ(control.ReadProgress, 32u);
}

TEST(LanSamplePath, ByteCountBelowOneDatagramReadsNothing) {
  kvtest::UdpPeer peer;
  ASSERT_EQ(dsoLANInit(0, "127.0.0.1", peer.port()), 1u);
  Arrays out(128);
  kv::StreamSinks sinks = kv::WholeArrays({out[0], out[1], out[2], out[3]}, 128);
  EXPECT_EQ(kvlan::ReadSampleBlocks(0, sinks, 256), 0);
  EXPECT_EQ(peer.Log(), SAMPLE_READ);
  EXPECT_EQ(out[0][0], UNTOUCHED);
  dsoLANClose(0);
}

TEST(LanSamplePath, ShortDatagramFailsTheRead) {
  // A cut datagram has lost sample groups: taking it, or skipping it, would
  // put every later group in the wrong place.
  kvtest::UdpPeer peer;
  ASSERT_EQ(dsoLANInit(0, "127.0.0.1", peer.port()), 1u);
  Bytes first(512), second = {1, 2, 3, 4, 5, 6, 7, 8}, third(512, 9);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i / 4 + 100);
  peer.ReplyWith({0x05, 0x00},
                 {kvtest::Answer{first}, kvtest::Answer{second}, kvtest::Answer{third}});
  Arrays out(384);
  kv::StreamSinks sinks = kv::WholeArrays({out[0], out[1], out[2], out[3]}, 384);
  size_t filled = 0;
  EXPECT_EQ(kvlan::ReadSampleBlocks(0, sinks, 1536, &filled), 0);
  EXPECT_EQ(filled, 128u);
  EXPECT_EQ(out[0][127], 227);
  EXPECT_EQ(out[0][128], UNTOUCHED);
  EXPECT_EQ(out[0][256], UNTOUCHED);
  dsoLANClose(0);
}

}  // namespace
