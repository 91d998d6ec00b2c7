#include "sim/hard_info.h"

#include <cstdio>

namespace kvsim {
namespace {

constexpr uint8_t BLOCK_PRESENT = 0x01;
constexpr char MODEL_NAME[] = "KV5102 simulated oscilloscope";
constexpr size_t MODEL_OFFSET = 1;

}  // namespace

HardInfoBlock FactoryHardInfo(const std::string& serial, bool blank) {
  HardInfoBlock block;
  block.fill(kv::UNSET_BYTE);
  if (blank) return block;
  block[0] = BLOCK_PRESENT;
  for (size_t i = MODEL_OFFSET; i < SERIAL_OFFSET; ++i) {
    size_t at = i - MODEL_OFFSET;
    block[i] = at < sizeof MODEL_NAME - 1 ? static_cast<uint8_t>(MODEL_NAME[at]) : 0;
  }
  for (size_t i = 0; i < SERIAL_SIZE && i < serial.size(); ++i) {
    block[SERIAL_OFFSET + i] = static_cast<uint8_t>(serial[i]);
  }
  for (size_t i = SERIAL_OFFSET + SERIAL_SIZE; i < HARD_INFO_SIZE; ++i) block[i] = 0;
  return block;
}

std::string DefaultSerial(unsigned device_index) {
  char text[16];
  std::snprintf(text, sizeof text, "SIM%05u", device_index % 100000);
  return text;
}

}  // namespace kvsim
