// The calibration table: read, write, and a text backup that restore reads
// back, checked completely before anything is written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "hostio/hostio.h"
#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

// Nine volts-per-division rows of (zero, full-scale) levels per channel.
constexpr int ROWS = 9;
constexpr const char* MAGIC = "# kvscope calibration table";
constexpr size_t MAX_FILE = 64 * 1024;

std::string FormatTable(const uint16_t* table) {
  std::string text = std::string(MAGIC) + "\n# one line per channel and volts-per-division "
                                          "step: zero level, full-scale level\n";
  for (size_t i = 0; i < CALIBRATION_VALUES; i += 2) {
    text += "CH" + std::to_string(i / (2 * ROWS) + 1) + " step " + std::to_string((i / 2) % ROWS) +
            ": " + std::to_string(table[i]) + " " + std::to_string(table[i + 1]) + "\n";
  }
  return text;
}

// The line's two levels after its "CHn step s:" label; false for anything else.
bool ParseLine(const std::string& line, int index, uint16_t* zero, uint16_t* full) {
  std::string label = "CH" + std::to_string(index / ROWS + 1) + " step " + std::to_string(index % ROWS) + ": ";
  if (line.rfind(label, 0) != 0) return false;
  std::istringstream values(line.substr(label.size()));
  long a = -1, b = -1;
  std::string rest;
  if (!(values >> a >> b) || (values >> rest) || a < 0 || b < 0 || a > 65535 || b > 65535) return false;
  *zero = static_cast<uint16_t>(a);
  *full = static_cast<uint16_t>(b);
  return true;
}

int ParseTable(const std::string& path, const std::string& text, std::vector<uint16_t>* table,
               std::string* detail) {
  // A copy cut short ends inside its last line, whose last value then reads
  // as a smaller number ("3738" cut to "373"): every line must be whole.
  if (!text.empty() && text.back() != '\n') {
    size_t start = text.rfind('\n') + 1;  // npos + 1 is 0
    *detail = path + ":" + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + ": '" +
              text.substr(start, 60) + "' has no line end: the file is cut short (a truncated copy?)";
    return KV_ERR_ARGUMENT;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != MAGIC) {
    *detail = path + ": not a kvscope calibration file (its first line must be '" + MAGIC + "')";
    return KV_ERR_ARGUMENT;
  }
  table->clear();
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    int index = static_cast<int>(table->size() / 2);
    uint16_t zero = 0, full = 0;
    if (index >= static_cast<int>(CALIBRATION_VALUES / 2) || !ParseLine(line, index, &zero, &full)) {
      *detail = path + ":" + std::to_string(number) + ": expected 'CH" + std::to_string(index / ROWS + 1) +
                " step " + std::to_string(index % ROWS) + ": ZERO FULL' with two levels 0-65535";
      return KV_ERR_ARGUMENT;
    }
    table->push_back(zero);
    table->push_back(full);
  }
  if (table->size() != CALIBRATION_VALUES) {
    *detail = path + ": holds " + std::to_string(table->size() / 2) + " of 36 lines";
    return KV_ERR_ARGUMENT;
  }
  return KV_OK;
}

int ReadText(const std::string& path, std::string* text, std::string* detail) {
  kvhost::InputStatus read = kvhost::ReadInputFile(path, MAX_FILE, "a calibration file", text, detail);
  if (read == kvhost::InputStatus::OPENED) return KV_OK;
  return read == kvhost::InputStatus::SYSTEM ? KV_ERR_IO : KV_ERR_ARGUMENT;
}

// The table the instrument holds, or the layer's answer for a link without one.
int ReadTable(kv_instrument* h, uint16_t* table, std::string* detail) {
  const DriverCaps& caps = h->driver->caps();
  if (int status = Offered(caps.calibration, caps, "calibration", detail); status != KV_OK) return status;
  return h->driver->CalibrationRead(table, detail);
}

int Write(kv_instrument* h, const uint16_t* values) {
  std::string detail;
  const DriverCaps& caps = h->driver->caps();
  if (int status = Offered(caps.calibration, caps, "calibration", &detail); status != KV_OK) {
    return Fail(h, status, detail);
  }
  int status = h->driver->CalibrationWrite(values, &detail);
  h->applied = false;  // channel positions come from this table
  return status == KV_OK ? KV_OK : Fail(h, status, detail);
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_calibration_read(kv_instrument* instrument, uint16_t* values) {
  if (instrument == nullptr || values == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  uint16_t table[KV_CALIBRATION_VALUES];
  std::string detail;
  if (int status = kvlayer::ReadTable(instrument, table, &detail); status != KV_OK) {
    return kvlayer::Fail(instrument, status, detail);
  }
  std::copy(table, table + KV_CALIBRATION_VALUES, values);
  return KV_OK;
}

KVSCOPE_API int kv_calibration_write(kv_instrument* instrument, const uint16_t* values) {
  if (instrument == nullptr || values == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  return kvlayer::Write(instrument, values);
}

KVSCOPE_API int kv_calibration_backup(kv_instrument* instrument, const char* path) {
  if (instrument == nullptr || path == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  uint16_t table[KV_CALIBRATION_VALUES];
  std::string detail;
  if (int status = kvlayer::ReadTable(instrument, table, &detail); status != KV_OK) {
    return kvlayer::Fail(instrument, status, detail);
  }
  std::string text = kvlayer::FormatTable(table);
  auto file = kvhost::OutputFile::Create(path, &detail);
  if (!file) return kvlayer::Fail(instrument, KV_ERR_IO, detail);
  if (std::fwrite(text.data(), 1, text.size(), file->stream()) != text.size() || !file->Commit(&detail)) {
    if (detail.empty()) detail = kvhost::SystemReason(std::string("cannot write ") + path, errno);
    return kvlayer::Fail(instrument, KV_ERR_IO, detail);
  }
  return KV_OK;
}

KVSCOPE_API int kv_calibration_restore(kv_instrument* instrument, const char* path) {
  if (instrument == nullptr || path == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  std::string text, detail;
  std::vector<uint16_t> table;
  int status = kvlayer::ReadText(path, &text, &detail);
  if (status == KV_OK) status = kvlayer::ParseTable(path, text, &table, &detail);
  if (status != KV_OK) return kvlayer::Fail(instrument, status, detail);
  if (status = kvlayer::Write(instrument, table.data()); status != KV_OK) return status;
  // Read back: a restore that did not take is no restore.
  uint16_t back[KV_CALIBRATION_VALUES];
  if (status = kvlayer::ReadTable(instrument, back, &detail); status != KV_OK) {
    return kvlayer::Fail(instrument, status, "reading the table back: " + detail);
  }
  auto differs = std::mismatch(table.begin(), table.end(), back).first;
  if (differs != table.end()) {
    return kvlayer::Fail(instrument, KV_ERR_DATA,
                         std::string("the table read back differs from ") + path + " at value " +
                             std::to_string(differs - table.begin()));
  }
  return KV_OK;
}

}  // extern "C"
