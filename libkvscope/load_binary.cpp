// The binary formats read back: npy (one structured array: time_s float64,
// a float32 or uint8 field per channel) and the sigrok session (a ZIP of
// stored entries: metadata and float32 volts per channel). Neither carries
// the scales; the record gets them from the volts.
#include <cstring>

#include "base/le_bytes.h"
#include "libkvscope/load.h"

namespace kvlayer {
namespace {

// The escape ends at N, which is no hex digit, so the array holds the six magic bytes and a
// closing zero; the size below leaves that zero out.
constexpr char NPY_MAGIC[] = "\x93NUMPY";
constexpr size_t NPY_MAGIC_SIZE = 6;
constexpr uint32_t ZIP_LOCAL = 0x04034b50;
// The fixed part of a local entry header. The name and the extra field follow it, and their
// lengths are read from it.
constexpr size_t ZIP_LOCAL_SIZE = 30;

// Gives back false so that a parser can set the reason and leave in one return statement.
bool Refuse(const std::string& reason, std::string* detail) {
  *detail = "header: " + reason;
  return false;
}

// One column of a row. Fields lie packed in the order of the header, so the sum of the sizes is
// the length of a row.
struct Field {
  std::string name;
  char kind;  // 'f' float, 'u' unsigned
  size_t size;
};

// The fields of the header's 'descr': [('time_s', '<f8'), ('CH1_V', '<f4'), ...].
bool Fields(const std::string& header, std::vector<Field>* fields) {
  size_t at = header.find("'descr':");
  if (at == std::string::npos) return false;
  size_t end = header.find(']', at);
  // Each round takes one tuple by its four quotes: the first pair holds the name, the second the
  // type. ('CH1_V', '<f4') gives name CH1_V, kind 'f' and size 4.
  for (size_t open = header.find('(', at); open < end; open = header.find('(', open + 1)) {
    size_t q1 = header.find('\'', open), q2 = header.find('\'', q1 + 1);
    size_t q3 = header.find('\'', q2 + 1), q4 = header.find('\'', q3 + 1);
    if (q4 == std::string::npos || q4 > end) return false;
    std::string type = header.substr(q3 + 1, q4 - q3 - 1);
    // The type must be a byte order, a kind and one digit of size. '<' is little-endian and '|'
    // means that order does not matter; big-endian '>' is refused because FieldValue copies bytes
    // without swapping them.
    if (type.size() != 3 || (type[0] != '<' && type[0] != '|')) return false;
    fields->push_back({header.substr(q1 + 1, q2 - q1 - 1), type[1], static_cast<size_t>(type[2] - '0')});
  }
  return !fields->empty();
}

// Whatever is not a uint8 or a float32 is read as eight bytes of float64, so ParseNpy must have
// checked the field types first. The copies go through memcpy because packed fields need not be
// aligned: after a float64 and one uint8, the next row starts at byte 9.
double FieldValue(const uint8_t* p, const Field& f) {
  if (f.kind == 'u' && f.size == 1) return p[0];
  if (f.kind == 'f' && f.size == 4) {
    float v;
    std::memcpy(&v, p, 4);  // little-endian on every target we build
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// "key=value" lines of the session's metadata.
std::map<std::string, std::string> IniValues(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The first '=' splits the line, so a value may hold more of them. A line without one, such as
    // a section title, is passed over, and a repeated key keeps its last value.
    if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return values;
}

}  // namespace

bool ParseNpy(const std::string& bytes, FileContents* out, std::string* detail) {
  if (bytes.size() < NPY_MAGIC_SIZE + 4 || bytes.compare(0, NPY_MAGIC_SIZE, NPY_MAGIC) != 0) {
    return Refuse("not an npy file", detail);
  }
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // From major version 2 the header length takes four bytes instead of two, so the header text
  // starts at byte 12 instead of 10.
  bool wide = b[6] >= 2;
  size_t length = wide ? kv::GetLE32(b + 8) : kv::GetLE16(b + 8);
  size_t data = (wide ? 12 : 10) + length;
  if (data > bytes.size()) return Refuse("the header runs past the end of the file", detail);
  std::string header = bytes.substr(data - length, length);
  std::vector<Field> fields;
  // Fields fails on an empty list, so fields[0] exists by the time its name is compared.
  if (!Fields(header, &fields) || fields[0].name != "time_s") {
    return Refuse("no structured array of time_s and channel fields", detail);
  }
  if (header.find("'fortran_order': False") == std::string::npos) return Refuse("not in C order", detail);
  size_t row = 0;
  for (const Field& f : fields) {
    // This check keeps FieldValue to the three types it can read. It also makes every size at
    // least 1, so the division by row below cannot be by zero.
    if (!((f.kind == 'f' && (f.size == 4 || f.size == 8)) || (f.kind == 'u' && f.size == 1))) {
      return Refuse("field " + f.name + " has a type the writers never write", detail);
    }
    row += f.size;
  }
  // The row count comes from the bytes that remain, not from the header's shape. With time_s and
  // two float32 channels a row is 8 + 4 + 4 = 16 bytes, so 1600 bytes of data make 100 rows.
  size_t rows = (bytes.size() - data) / row;
  if ((bytes.size() - data) % row != 0) return Refuse("the samples end part-way through a row", detail);
  for (const Field& f : fields) out->columns.push_back(f.name);
  out->values.assign(fields.size(), std::vector<double>(rows));
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* p = b + data + r * row;
    // The pointer must move on before c does, because the step is the size of the field just read.
    for (size_t c = 0; c < fields.size(); p += fields[c].size, ++c) out->values[c][r] = FieldValue(p, fields[c]);
  }
  out->exact_scale = false;
  return true;
}

bool ParseSigrok(const std::string& bytes, FileContents* out, std::string* detail) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  std::map<std::string, std::string> entries;
  size_t at = 0;
  // Entries are walked from the front by their local headers. The walk ends at the first other
  // signature, normally that of the central directory, which is not read.
  while (at + ZIP_LOCAL_SIZE <= bytes.size() && kv::GetLE32(b + at) == ZIP_LOCAL) {
    uint16_t method = kv::GetLE16(b + at + 8);
    uint32_t size = kv::GetLE32(b + at + 18);
    size_t name_size = kv::GetLE16(b + at + 26), extra = kv::GetLE16(b + at + 28);
    size_t start = at + ZIP_LOCAL_SIZE + name_size + extra;
    // Method 0 means stored: the size at offset 18 is then also the size of the contents, which
    // can be copied out as they are.
    if (method != 0) return Refuse("a compressed entry: the writers store every entry", detail);
    if (start + size > bytes.size()) return Refuse("an entry runs past the end of the file", detail);
    entries[bytes.substr(at + ZIP_LOCAL_SIZE, name_size)] = bytes.substr(start, size);
    at = start + size;
  }
  if (entries.count("metadata") == 0) return Refuse("no sigrok session metadata", detail);
  std::map<std::string, std::string> ini = IniValues(entries["metadata"]);
  double rate = 0;
  // A missing key reads as an empty text, which ParseNumber refuses. The rate must be above zero
  // because the times are divided by it.
  if (!ParseNumber(ini["samplerate"], &rate) || rate <= 0) return Refuse("the session names no sample rate", detail);
  // The time column takes place 0 now but stays empty until the channels have shown how many
  // samples there are.
  out->columns.push_back("time_s");
  out->values.emplace_back();
  // Probes count from 1 and end at the first missing number: with analog1, analog2 and analog4,
  // two channels are read.
  for (int probe = 1; ini.count("analog" + std::to_string(probe)) != 0; ++probe) {
    std::string volts;
    // Chunks are asked for by number because the map sorts names as text, where chunk 10 comes
    // before chunk 2. They are joined before being cut into floats, so a float may lie across two
    // chunks.
    for (int chunk = 1; entries.count("analog-1-" + std::to_string(probe) + "-" + std::to_string(chunk)); ++chunk) {
      volts += entries["analog-1-" + std::to_string(probe) + "-" + std::to_string(chunk)];
    }
    std::vector<double> values(volts.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
      float v;
      std::memcpy(&v, volts.data() + 4 * i, 4);
      values[i] = v;
    }
    // Channels of a session of codes are named CHn_code, the others CHn.
    std::string name = ini["analog" + std::to_string(probe)];
    // The suffix needs at least one character before it. CH1_code keeps its name, while CH1
    // becomes CH1_V.
    bool codes = name.size() > 5 && name.compare(name.size() - 5, 5, "_code") == 0;
    out->columns.push_back(codes ? name : name + "_V");
    out->values.push_back(std::move(values));
  }
  // Column 0 is the time, so a second column is the first channel; without this check values[1]
  // below might not exist.
  if (out->columns.size() < 2) return Refuse("the session has no analog channel", detail);
  size_t length = out->values[1].size();
  for (const auto& column : out->values) {
    // The time column is told apart by its address and left out, as it is still empty here.
    if (&column != &out->values[0] && column.size() != length) return Refuse("channels of different lengths", detail);
  }
  out->values[0].resize(length);
  // Times are rebuilt from the rate: at 1000 Hz sample 5 lies at 0.005 s. Sample 0 is at time 0,
  // in line with the trigger index of 0 set below.
  for (size_t i = 0; i < length; ++i) out->values[0][i] = static_cast<double>(i) / rate;
  out->metadata["sample_rate_hz"] = ini["samplerate"];
  out->metadata["trigger_index"] = "0";
  out->exact_scale = false;
  return true;
}

}  // namespace kvlayer
