// kvscope cal: back up the instrument's calibration table to a file and
// restore it. The file is checked completely before anything is written,
// and a restore is read back and compared.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/host.h"
#include "cli/instrument.h"

namespace kvscope {

const std::vector<OptionSpec> CAL_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};

namespace {

// Nine volts-per-division rows of (zero, full-scale) levels per channel.
constexpr int CAL_ROWS = 9;
constexpr int CAL_CHANNELS = 4;
constexpr uint16_t CAL_VALUES = KV_CALIBRATION_VALUES;
static_assert(CAL_VALUES == CAL_ROWS * CAL_CHANNELS * 2, "a zero and a full level per row");
constexpr const char* CAL_MAGIC = "# kvscope calibration table";

using Table = std::vector<uint16_t>;

std::string FormatTable(const Table& table) {
  std::string text = std::string(CAL_MAGIC) + "\n# one line per channel and volts-per-division "
                                              "step: zero level, full-scale level\n";
  for (int i = 0; i < CAL_VALUES; i += 2) {
    text += "CH" + std::to_string(i / (2 * CAL_ROWS) + 1) + " step " +
            std::to_string((i / 2) % CAL_ROWS) + ": " + std::to_string(table[i]) + " " +
            std::to_string(table[i + 1]) + "\n";
  }
  return text;
}

// The line's two levels after its "CHn step s:" label; false for anything else.
bool ParseLine(const std::string& line, int index, uint16_t* zero, uint16_t* full) {
  std::string label = "CH" + std::to_string(index / CAL_ROWS + 1) + " step " +
                      std::to_string(index % CAL_ROWS) + ": ";
  if (line.rfind(label, 0) != 0) return false;
  std::istringstream values(line.substr(label.size()));
  long a = -1, b = -1;
  std::string rest;
  if (!(values >> a >> b) || (values >> rest) || a < 0 || b < 0 || a > 65535 || b > 65535) {
    return false;
  }
  *zero = static_cast<uint16_t>(a);
  *full = static_cast<uint16_t>(b);
  return true;
}

bool ParseTable(const std::string& path, Table* table, std::string* why) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != CAL_MAGIC) {
    *why = path + ": not a kvscope calibration file (its first line must be '" + CAL_MAGIC + "')";
    return false;
  }
  table->clear();
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    int index = static_cast<int>(table->size() / 2);
    uint16_t zero = 0, full = 0;
    if (index >= CAL_ROWS * CAL_CHANNELS || !ParseLine(line, index, &zero, &full)) {
      *why = path + ":" + std::to_string(number) + ": expected 'CH" +
             std::to_string(index / CAL_ROWS + 1) + " step " + std::to_string(index % CAL_ROWS) +
             ": ZERO FULL' with two levels 0-65535";
      return false;
    }
    table->push_back(zero);
    table->push_back(full);
  }
  if (table->size() != CAL_VALUES) {
    *why = path + ": holds " + std::to_string(table->size() / 2) + " of 36 lines";
    return false;
  }
  return true;
}

int ReadTable(const Instrument& instrument, Table* table) {
  table->assign(CAL_VALUES, 0);
  return kv_calibration_read(instrument.handle(), table->data());
}

}  // namespace

int RunCal(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  if (!ParseCommandLine(args, self.options, &options, &target, &why)) return Fail(EXIT_USAGE, why);
  const Args& words = options.positional();
  if (words.size() != 2 || (words[0] != "read" && words[0] != "write") || words[1].empty()) {
    return Fail(EXIT_USAGE, "usage: kvscope cal read|write FILE [--usb N | --lan HOST:PORT]");
  }
  bool writing = words[0] == "write";
  Table table;
  if (writing ? !ParseTable(words[1], &table, &why) : !CheckWritable(words[1], &why)) {
    return Fail(EXIT_FAILED, why);
  }
  int status = EXIT_FAILED;
  auto instrument = Instrument::Open(target, {}, &why, &status);
  if (!instrument) return Fail(status, why);
  if (!writing) {
    if (int read = ReadTable(*instrument, &table); read != KV_OK) {
      return Fail(EXIT_FAILED, instrument->Failure(read, "reading the calibration table"));
    }
    std::string text = FormatTable(table);
    if (!WriteWholeFile(words[1], text.data(), text.size(), &why)) return Fail(EXIT_FAILED, why);
    std::fprintf(stderr, "saved the calibration table of %s in %s\n", target.Describe().c_str(),
                 words[1].c_str());
    return EXIT_DONE;
  }
  Table back;
  status = kv_calibration_write(instrument->handle(), table.data());
  if (status == KV_OK) status = ReadTable(*instrument, &back);
  if (status != KV_OK) {
    return Fail(EXIT_FAILED, instrument->Failure(status, "writing the calibration table"));
  }
  if (back != table) return Fail(EXIT_FAILED, "the calibration table read back differs from " + words[1]);
  std::fprintf(stderr, "restored the calibration table of %s from %s and verified it\n",
               target.Describe().c_str(), words[1].c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
