// The structs that grew: a size of 0 fills their first-version fields only,
// so a program built with the older header keeps the memory behind its
// struct; a full size fills the new fields.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "kvscope.h"
#include "tests/analysis/signal_record.h"

namespace {

constexpr unsigned char GUARD = 0xAB;

template <typename T>
bool UntouchedFrom(const unsigned char* bytes, size_t from) {
  for (size_t i = from; i < sizeof(T); ++i) {
    if (bytes[i] != GUARD) return false;
  }
  return true;
}

TEST(VersionedStructs, SizeZeroKeepsToTheFirstVersion) {
  alignas(kv_settings) unsigned char settings[sizeof(kv_settings)];
  std::memset(settings, GUARD, sizeof settings);
  std::memset(settings, 0, sizeof(uint32_t));  // size 0
  kv_settings_init(reinterpret_cast<kv_settings*>(settings));
  EXPECT_TRUE(UntouchedFrom<kv_settings>(settings, offsetof(kv_settings, averages)));

  analysistest::Record r = analysistest::MakeRecord(1e6, 100, {analysistest::Constant(0)});
  alignas(kv_record_info) unsigned char info[sizeof(kv_record_info)];
  std::memset(info, GUARD, sizeof info);
  std::memset(info, 0, sizeof(uint32_t));
  ASSERT_EQ(kv_record_info_get(r.get(), reinterpret_cast<kv_record_info*>(info)), KV_OK);
  EXPECT_TRUE(UntouchedFrom<kv_record_info>(info, offsetof(kv_record_info, averages)));

  kv_settings full{};
  full.size = sizeof full;
  kv_settings_init(&full);
  EXPECT_EQ(full.averages, 1u);
  EXPECT_EQ(full.probe[3], 1.0);
}

}  // namespace
