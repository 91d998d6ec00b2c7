// kvscope list, info and net.
#include <cstdio>

#include "KVHardDll.h"
#include "cli/commands.h"
#include "cli/net_text.h"
#include "cli/scope.h"

namespace kvscope {

const std::vector<OptionSpec> TARGET_OPTIONS = {USB_OPTION, LAN_OPTION};
const std::vector<OptionSpec> NET_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    {"ip", "A.B.C.D", "set: the instrument's IP address (first address)"},
    {"second", "A.B.C.D", "set: the second address of the record"},
    {"third", "A.B.C.D", "set: the third address of the record"},
    {"port", "PORT", "set: the instrument's UDP port"},
    {"mac", "XX:XX:XX:XX:XX:XX", "set: the MAC address"},
};

namespace {

constexpr int SEARCH_ENTRIES = 32;

// Parses options and opens the instrument they name; null after printing why.
std::unique_ptr<Scope> OpenFromArgs(const Args& args, const Command& self, Options* options,
                                    int* status) {
  std::string why;
  Target target;
  if (!options->Parse(args, self.options, &why) || !ParseTarget(*options, &target, &why)) {
    *status = Fail(EXIT_USAGE, why);
    return nullptr;
  }
  auto scope = Scope::Open(target, &why);
  if (!scope) *status = Fail(EXIT_FAILED, why);
  return scope;
}

bool ReadNet(const Scope& scope, NetSettings* net) {
  return scope.api().GetIPAddr(scope.index(), &net->ip, &net->second, &net->third, &net->port,
                               net->mac) != 0;
}

void PrintNet(const NetSettings& net) {
  std::printf("ip:          %s\nsecond:      %s\nthird:       %s\nport:        %u\nmac:         %s\n",
              FormatAddress(net.ip).c_str(), FormatAddress(net.second).c_str(),
              FormatAddress(net.third).c_str(), net.port, FormatMac(net.mac).c_str());
}

}  // namespace

int RunList(const Args& args, const Command& self) {
  Options options;
  std::string why;
  if (!options.Parse(args, self.options, &why)) return Fail(EXIT_USAGE, why);
  int16_t entries[SEARCH_ENTRIES];
  unsigned found = dsoKVSearchDevice(entries);
  for (int i = 0; i < SEARCH_ENTRIES; ++i) {
    if (entries[i] == 0) std::printf("usb %d\n", i);
  }
  if (options.Has("lan")) {
    Target target;
    if (!ParseTarget(options, &target, &why)) return Fail(EXIT_USAGE, why);
    bool answers = Scope::Open(target, &why) != nullptr;
    std::printf("lan %s:%u %s\n", target.host.c_str(), target.port,
                answers ? "answers" : "does not answer");
    found += answers ? 1 : 0;
  }
  if (found == 0) std::printf("no instrument found\n");
  return found > 0 ? EXIT_DONE : EXIT_FAILED;
}

int RunInfo(const Args& args, const Command& self) {
  Options options;
  int status = EXIT_DONE;
  auto scope = OpenFromArgs(args, self, &options, &status);
  if (!scope) return status;
  const ScopeApi& api = scope->api();
  uint32_t device = scope->index();
  std::printf("instrument:  %s\n", scope->target().Describe().c_str());
  if (api.GetDeviceSN != nullptr) {
    uint8_t serial[8] = {};
    bool known = api.GetDeviceSN(device, serial) != 0;
    std::printf("serial:      %s\n", known ? FormatSerial(serial).c_str() : "(not set)");
  }
  std::printf("fpga:        0x%04X\nhardware:    0x%04X\n", api.GetFPGAVersion(device),
              static_cast<unsigned>(api.GetHardVersion(device) & 0xFFFF));
  if (api.GetUSBModulVersion != nullptr) {
    std::printf("usb module:  0x%04X\n", api.GetUSBModulVersion(device));
  }
  uint16_t lan_enable = 0;
  if (api.GetLANEnable(device, &lan_enable) != 0) std::printf("lan enable:  %u\n", lan_enable);
  NetSettings net;
  if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  PrintNet(net);
  return EXIT_DONE;
}

int RunNet(const Args& args, const Command& self) {
  Options options;
  int status = EXIT_DONE;
  auto scope = OpenFromArgs(args, self, &options, &status);
  if (!scope) return status;
  const Args& words = options.positional();
  if (words.size() != 1 || (words[0] != "get" && words[0] != "set")) {
    return Fail(EXIT_USAGE, "usage: kvscope net get|set [options]");
  }
  NetSettings net;
  if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  if (words[0] == "set") {
    std::string why;
    if (!ApplyNetOptions(options, &net, &why)) return Fail(EXIT_USAGE, why);
    if (scope->api().SetIPAddr(scope->index(), net.ip, net.second, net.third, net.port,
                               net.mac) == 0) {
      return Fail(EXIT_FAILED, "writing the network settings failed");
    }
    if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the settings back failed");
  }
  PrintNet(net);
  return EXIT_DONE;
}

}  // namespace kvscope
