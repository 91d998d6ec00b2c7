#include "platform/usb_ids.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvplat::usb {
namespace {

constexpr std::string_view BLANKS = " \t\r";
constexpr size_t MAX_HEX_DIGITS = 4;

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(BLANKS);
  return text.substr(first, last - first + 1);
}

bool ParseHex16(std::string_view digits, uint16_t* value) {
  if (digits.empty() || digits.size() > MAX_HEX_DIGITS) return false;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value, 16);
  return error == std::errc() && end == digits.data() + digits.size();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

bool ParseUsbId(std::string_view text, UsbId* id) {
  text = Trim(text);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return ParseHex16(text.substr(0, colon), &id->vendor) &&
         ParseHex16(text.substr(colon + 1), &id->product);
}

void ParseUsbIdList(std::string_view text, std::string_view separators, std::vector<UsbId>* ids,
                    std::vector<std::string>* rejected) {
  while (!text.empty()) {
    size_t end = text.find_first_of(separators);
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    entry = Trim(entry.substr(0, entry.find('#')));
    if (entry.empty()) continue;
    UsbId id;
    if (ParseUsbId(entry, &id)) {
      ids->push_back(id);
    } else if (rejected != nullptr) {
      rejected->emplace_back(entry);
    }
  }
}

std::vector<std::string> UsbIdFiles() {
  std::vector<std::string> files;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config != nullptr && *config != '\0') {
    files.push_back(std::string(config) + "/kvscope/usb-ids");
  } else if (home != nullptr && *home != '\0') {
    files.push_back(std::string(home) + "/.config/kvscope/usb-ids");
  }
  files.push_back("/etc/kvscope/usb-ids");
  return files;
}

std::vector<UsbId> ConfiguredUsbIds() {
  std::vector<UsbId> ids;
  if (const char* listed = std::getenv("KV_USB_IDS")) ParseUsbIdList(listed, ",\n", &ids);
  for (const std::string& file : UsbIdFiles()) ParseUsbIdList(ReadFile(file), "\n", &ids);
  return ids;
}

std::string FormatUsbId(const UsbId& id) {
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
  return text;
}

}  // namespace kvplat::usb
