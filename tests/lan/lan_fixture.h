// Slot 0 opened on a scripted UDP peer; every slot is closed afterwards and
// the WinSock start-up count must be back where it was.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVLANDll.h"
#include "lan/transport.h"
#include "platform/observe.h"
#include "tests/support/udp_peer.h"

namespace kvtest {

using Lines = std::vector<std::string>;

inline Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startups_ = kvplat::observe::StartupCount();
    ASSERT_EQ(dsoLANInit(0, "127.0.0.1", peer_.port()), 1u);
  }
  void TearDown() override {
    for (uint32_t index = 0; index < kvlan::MAX_LAN_CONNECTIONS; ++index) dsoLANClose(index);
    EXPECT_EQ(kvplat::observe::StartupCount(), startups_) << "start-ups left unbalanced";
  }

  UdpPeer peer_;
  int startups_ = 0;
};

}  // namespace kvtest
