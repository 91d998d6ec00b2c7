// Which USB devices are instruments: the vendor:product IDs a user lists in
// KV_USB_IDS ("vvvv:pppp[,...]") and in the ids file ($XDG_CONFIG_HOME/kvscope/
// usb-ids, else ~/.config/kvscope/usb-ids, then /etc/kvscope/usb-ids; one ID
// per line, '#' starts a comment). No ID is built in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvplat::usb {

struct UsbId {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

// Parses one "vvvv:pppp" (hexadecimal, 1 to 4 digits each, surrounding blanks
// allowed). False for anything else.
bool ParseUsbId(std::string_view text, UsbId* id);

// Adds every ID of `text` to *ids. `separators` split entries (",\n" for the
// variable, "\n" for a file); '#' to the end of a line is a comment. Entries
// that do not parse are returned in *rejected (when given) and skipped.
void ParseUsbIdList(std::string_view text, std::string_view separators, std::vector<UsbId>* ids,
                    std::vector<std::string>* rejected = nullptr);

// The ids files in the order they are read.
std::vector<std::string> UsbIdFiles();

// Every configured ID: KV_USB_IDS, then the ids files that exist.
std::vector<UsbId> ConfiguredUsbIds();

// "vvvv:pppp" in lower-case hexadecimal.
std::string FormatUsbId(const UsbId& id);

}  // namespace kvplat::usb
