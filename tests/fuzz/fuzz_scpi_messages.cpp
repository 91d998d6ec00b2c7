// What a client of `kvscope serve` sends: any bytes. The first byte picks
// the size of the pieces they arrive in; the rest is split into messages at
// newlines (over-long ones dropped), each message into units, and every
// parameter is read as each kind of number, boolean and channel keyword.
// A definite-length block header is read from the same bytes, as the tcp:
// client reads a served answer.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/scpi_block.h"
#include "serve/line_reader.h"
#include "serve/scpi_header.h"
#include "serve/scpi_message.h"
#include "serve/scpi_number.h"
#include "serve/scpi_status.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr size_t LIMIT = 256;

const char* const PATTERNS[] = {":CHANnel#:SCALe", ":TRIGger[:EDGE]:LEVel", ":SYSTem:ERRor[:NEXT]",
                                ":MEASure[:SCALar]:VPP", ":WAVeform:DATA"};

void CheckParam(const std::string& param) {
  for (kvserve::Unit unit : {kvserve::Unit::NONE, kvserve::Unit::VOLT, kvserve::Unit::SECOND,
                             kvserve::Unit::HERTZ, kvserve::Unit::PERCENT}) {
    double value = 0;
    if (kvserve::ParseReal(param, unit, &value) == 0) {
      FUZZ_CHECK(std::isfinite(value));
      std::string text = kvserve::FormatReal(value);
      double back = std::strtod(text.c_str(), nullptr);
      FUZZ_CHECK(back == value || std::fabs(back - value) <= std::fabs(value) * 1e-9);
    }
  }
  int64_t integer = 0;
  if (kvserve::ParseInteger(param, 0, 255, &integer) == 0) FUZZ_CHECK(integer >= 0 && integer <= 255);
  bool on = false;
  kvserve::ParseBool(param, &on);
  int suffix = -1;
  if (kvserve::ParseSuffixedKeyword(param, "CHANnel", &suffix)) FUZZ_CHECK(suffix >= 0);
  std::string text;
  kvserve::UnquoteString(param, &text);
}

bool CheckMessage(const std::string& message) {
  FUZZ_CHECK(message.size() <= LIMIT && message.find('\n') == std::string::npos);
  for (const kvserve::ParsedUnit& parsed : kvserve::ParseMessage(message)) {
    if (parsed.error.code) {
      FUZZ_CHECK(parsed.error.code < 0);
      continue;
    }
    FUZZ_CHECK(!parsed.unit.path.empty());
    for (const kvserve::Mnemonic& m : parsed.unit.path)
      FUZZ_CHECK(!m.name.empty() && m.name.size() <= kvserve::MNEMONIC_MAX);
    std::vector<int> suffixes;
    for (const char* pattern : PATTERNS) kvserve::MatchHeader(parsed.unit.path, pattern, &suffixes);
    for (const std::string& param : parsed.unit.params) {
      FUZZ_CHECK(!param.empty());
      CheckParam(param);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  size_t piece = input.Byte() % 64 + 1;
  const char* bytes = reinterpret_cast<const char*>(data) + (size ? 1 : 0);
  size_t left = size ? size - 1 : 0;

  size_t header_size = 0, payload_size = 0;
  if (kv::ParseScpiBlockHeader(reinterpret_cast<const uint8_t*>(bytes), left, &header_size,
                               &payload_size) == kv::BlockHeader::COMPLETE)
    FUZZ_CHECK(header_size >= 3 && header_size <= left && payload_size <= kv::SCPI_BLOCK_MAX);

  kvserve::LineReader reader(LIMIT);
  int overruns = 0;
  for (size_t at = 0; at < left; at += piece)
    reader.Feed(bytes + at, std::min(piece, left - at), CheckMessage, [&] { ++overruns; });
  FUZZ_CHECK(overruns <= static_cast<int>(left / LIMIT));
  return 0;
}
