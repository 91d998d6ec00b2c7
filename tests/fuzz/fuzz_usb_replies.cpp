// Replies the USB library takes from the device: a query reply's first block
// (64 or 512 bytes, as the bus status says) through every decoder the
// exports apply to one, the data stages of the vendor requests (module
// version, hardware information with the serial number merge, network
// record, calibration values), then the readouts fed by trigger address
// replies and sample blocks that arrive or fail as the input says.
//
// Input: | bus status u8 | reply block | module version 2 | hard info 68 |
//        | serial 8 | network record 20 | calibration count LE16 | values |
//        | readouts |
#include "common/calibration.h"
#include "common/hard_info.h"
#include "common/net_settings.h"
#include "common/versions.h"
#include "tests/fuzz/device_replies.h"

namespace {

constexpr size_t FULL_SPEED_BLOCK = 64;
constexpr size_t HIGH_SPEED_BLOCK = 512;
constexpr size_t MODULE_VERSION_SIZE = 2;

// A data stage of `size` bytes, as much of it as the input holds.
std::vector<uint8_t> Stage(FuzzInput& input, size_t size) { return Received(input, size, size); }

// The set serial bytes of a block that is not blank replace the caller's;
// a blank block leaves them all.
void CheckSerialMerge(const std::vector<uint8_t>& block, const std::vector<uint8_t>& serial) {
  std::vector<uint8_t> merged = serial;
  bool taken = kv::MergeSerialNumber(block.data(), merged.data());
  FUZZ_CHECK(taken == (block[0] != kv::UNSET_BYTE));
  for (size_t i = 0; i < kv::SERIAL_SIZE; ++i) {
    uint8_t byte = block[kv::SERIAL_OFFSET + i];
    FUZZ_CHECK(merged[i] == (taken && byte != kv::UNSET_BYTE ? byte : serial[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  size_t block_size = input.Byte() != 0 ? HIGH_SPEED_BLOCK : FULL_SPEED_BLOCK;
  DecodeQueryReply(TakeReply(input, block_size));
  kv::ModuleVersionFromBytes(Stage(input, MODULE_VERSION_SIZE).data());
  std::vector<uint8_t> block = Stage(input, kv::HARD_INFO_SIZE);
  CheckSerialMerge(block, Stage(input, kv::SERIAL_SIZE));
  CheckNetRecord(Stage(input, kv::NET_SETTINGS_RECORD_SIZE).data());
  size_t count = input.Le16() % (kv::MAX_CALIBRATION_VALUES + 1);
  CheckCalibration(Stage(input, 2 * count).data(), count);
  FuzzReadouts(input, kv::USB_READOUT_RULES, true);
  return 0;
}
