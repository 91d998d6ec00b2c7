// kvscope's command lines: the words after a command name, parsed with that
// command's option table, and every option value through each parser the
// commands apply to one. What a parser accepts must come back the same when
// formatted and parsed again.
//
// Input: | command u8 | words, separated by NUL bytes |
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/net_text.h"
#include "cli/units.h"
#include "kvscope.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using kvscope::Options;

constexpr uint64_t SOME_MIN = 1;
constexpr uint64_t SOME_MAX = 31;

kvscope::Args SplitWords(const uint8_t* data, size_t size) {
  kvscope::Args words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  return words;
}

void CheckValueParsers(const Options& options, const std::string& name) {
  std::string why;
  uint64_t number = 0;
  if (options.Unsigned(name, SOME_MIN, SOME_MAX, &number, &why)) {
    FUZZ_CHECK(number >= SOME_MIN && number <= SOME_MAX);
  }
  double real = 0;
  if (options.Real(name, &real, &why)) FUZZ_CHECK(std::isfinite(real));

  const std::string text = options.Text(name);
  uint16_t mask = 0;
  if (kvscope::ParseChannelList(text, &mask)) FUZZ_CHECK(mask != 0 && mask <= 0xF);
  for (auto quantity : {kvscope::Quantity::VOLTS, kvscope::Quantity::SECONDS_PER_DIV,
                        kvscope::Quantity::RATE}) {
    double value = 0;
    if (kvscope::ParseQuantity(text, quantity, "--x", &value, &why)) FUZZ_CHECK(std::isfinite(value));
    kvscope::PerChannel values;
    if (kvscope::ParsePerChannel(text, quantity, "--x", &values, &why)) {
      FUZZ_CHECK(std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
    }
  }
  // An instrument address that parses is written back as one that parses the same.
  kv_address instrument{}, instrument_again{};
  if (kv_address_parse(text.c_str(), &instrument) == KV_OK) {
    char formatted[KV_HOST_TEXT + 32];
    FUZZ_CHECK(kv_address_format(&instrument, formatted, sizeof formatted, nullptr) == KV_OK);
    FUZZ_CHECK(kv_address_parse(formatted, &instrument_again) == KV_OK);
    FUZZ_CHECK(std::memcmp(&instrument, &instrument_again, sizeof instrument) == 0);
  }
  uint32_t address = 0, again = 0;
  if (kvscope::ParseAddress(text, &address)) {
    FUZZ_CHECK(kvscope::ParseAddress(kvscope::FormatAddress(address), &again) && again == address);
  }
  uint8_t mac[6] = {}, mac_again[6] = {};
  if (kvscope::ParseMac(text, mac)) {
    FUZZ_CHECK(kvscope::ParseMac(kvscope::FormatMac(mac), mac_again));
    FUZZ_CHECK(std::equal(mac, mac + 6, mac_again));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& commands = kvscope::AllCommands();
  const kvscope::Command& command = commands[data[0] % commands.size()];
  Options options;
  std::string why;
  if (!options.Parse(SplitWords(data + 1, size - 1), command.options, &why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  for (const kvscope::OptionSpec& spec : command.options) {
    if (spec.value != nullptr && options.Has(spec.name)) CheckValueParsers(options, spec.name);
  }
  kvscope::NetSettings net;
  kvscope::ApplyNetOptions(options, &net, &why);
  kvscope::OptionHelp(command.options);
  return 0;
}
