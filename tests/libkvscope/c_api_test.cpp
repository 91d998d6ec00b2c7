// The C99 program of c_api.c against kvsim, over USB and LAN.
#include "tests/libkvscope/c_api.h"
#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

class CApiTest : public ::testing::TestWithParam<Link> {};

TEST_P(CApiTest, CapturesInVoltsAndNamesAMissingInstrument) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  char why[512] = "";
  std::string csv = sim.directory() + "/c.csv";
  EXPECT_EQ(c_api_capture(AddressOf(GetParam(), sim).c_str(), csv.c_str(), why, sizeof why), 0) << why;
  EXPECT_EQ(c_api_missing("usb:3", why, sizeof why), 0) << why;
}

INSTANTIATE_TEST_SUITE_P(Links, CApiTest, ::testing::Values(Link::USB, Link::LAN),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace layertest
