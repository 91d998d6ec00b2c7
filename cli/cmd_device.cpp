// kvscope list, info and net.
#include <cstdio>

#include "KVHardDll.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/net_text.h"
#include "cli/scope.h"

namespace kvscope {

const OptionSpec FORMAT_TEXT_JSON = {"format", "text|json", "how to print the report (default text)"};
const std::vector<OptionSpec> TARGET_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};
const std::vector<OptionSpec> INFO_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION,
                                              FORMAT_TEXT_JSON};
const std::vector<OptionSpec> LIST_OPTIONS = {
    {"lan", "HOST:PORT", "also ask this LAN address"}, TIMEOUT_OPTION, FORMAT_TEXT_JSON};
const std::vector<OptionSpec> NET_OPTIONS = {
    USB_OPTION,
    LAN_OPTION,
    TIMEOUT_OPTION,
    {"ip", "A.B.C.D", "set: the instrument's IP address (first address)"},
    {"second", "A.B.C.D", "set: the gateway (the record's second address)"},
    {"third", "A.B.C.D", "set: the netmask (the record's third address)"},
    {"port", "PORT", "set: the instrument's UDP port"},
    {"mac", "XX:XX:XX:XX:XX:XX", "set: the MAC address"},
};

namespace {

constexpr int SEARCH_ENTRIES = 32;

// Report lines: label and value, printed as text or as one JSON object.
using Report = std::vector<std::pair<std::string, std::string>>;

bool ParseFormat(const Options& options, bool* json, std::string* why) {
  std::string format = options.Text("format", "text");
  *json = format == "json";
  if (format == "text" || format == "json") return true;
  *why = "--format wants text or json, not '" + format + "'";
  return false;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

std::string RenderReport(const Report& report, bool json) {
  if (json) {
    JsonObject object;
    for (const auto& [label, value] : report) object.Text(label, value);
    return object.Render();
  }
  std::string text;
  for (const auto& [label, value] : report) {
    std::string left = label + ":";
    left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
    text += left + value + "\n";
  }
  return text;
}

bool ReadNet(const Scope& scope, NetSettings* net) {
  return scope.Ask([&] {
    return scope.api().GetIPAddr(scope.index(), &net->ip, &net->second, &net->third, &net->port,
                                 net->mac) != 0;
  });
}

void AddNet(const NetSettings& net, Report* report) {
  report->push_back({"ip", FormatAddress(net.ip)});
  // The record's second and third addresses are what the instrument's LAN
  // side takes as its gateway and netmask.
  report->push_back({"gateway", FormatAddress(net.second)});
  report->push_back({"netmask", FormatAddress(net.third)});
  report->push_back({"port", std::to_string(net.port)});
  report->push_back({"mac", FormatMac(net.mac)});
}

// A 16-bit version query; 0 is what the exports answer when no reply came.
bool AskVersion(const Scope& scope, uint16_t (KV_CALL *query)(uint32_t), const char* label,
                Report* report, std::string* why) {
  uint16_t value = 0;
  if (!scope.Ask([&] { return (value = query(scope.index())) != 0; })) {
    *why = std::string("reading the ") + label + " failed: no reply from " +
           scope.target().Describe();
    return false;
  }
  report->push_back({label, Hex4(value)});
  return true;
}

// Identity and versions of an open instrument, every value read before any is shown.
bool Identify(const Scope& scope, Report* report, std::string* why) {
  const ScopeApi& api = scope.api();
  uint32_t device = scope.index();
  report->push_back({"instrument", scope.target().Describe()});
  if (api.GetDeviceSN != nullptr) {
    uint8_t serial[8] = {};
    bool known = api.GetDeviceSN(device, serial) != 0;
    report->push_back({"serial", known ? FormatSerial(serial) : "(not set)"});
  }
  uint32_t hard = 0;
  if (!AskVersion(scope, api.GetFPGAVersion, "fpga version", report, why)) return false;
  if (!scope.Ask([&] { return (hard = api.GetHardVersion(device) & 0xFFFF) != 0; })) {
    *why = "reading the hardware version failed: no reply from " + scope.target().Describe();
    return false;
  }
  report->push_back({"hardware version", Hex4(hard)});
  return api.GetUSBModulVersion == nullptr ||
         AskVersion(scope, api.GetUSBModulVersion, "usb module version", report, why);
}

// Parses options and opens the instrument they name; null after printing why.
std::unique_ptr<Scope> OpenFromArgs(const Args& args, const Command& self, Options* options,
                                    size_t words, int* status) {
  std::string why;
  Target target;
  if (!ParseCommandLine(args, self.options, options, &target, &why) ||
      !options->AtMostWords(words, self.name, &why)) {
    *status = Fail(EXIT_USAGE, why);
    return nullptr;
  }
  auto scope = Scope::Open(target, &why);
  if (!scope) *status = Fail(EXIT_FAILED, why);
  return scope;
}

}  // namespace

int RunList(const Args& args, const Command& self) {
  Options options;
  std::string why;
  bool json = false;
  if (!options.Parse(args, self.options, &why) || !options.AtMostWords(0, "list", &why) ||
      !ParseFormat(options, &json, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  std::vector<Target> targets;
  int16_t entries[SEARCH_ENTRIES];
  dsoKVSearchDevice(entries);
  for (int i = 0; i < SEARCH_ENTRIES; ++i) {
    if (entries[i] != 0) continue;
    Target target;
    target.usb_index = static_cast<uint32_t>(i);
    targets.push_back(target);
  }
  if (options.Has("lan")) {
    Target target;
    if (!ParseTarget(options, &target, &why)) return Fail(EXIT_USAGE, why);
    targets.push_back(target);
  }
  std::vector<std::string> found;
  for (const Target& target : targets) {
    Report report;
    auto scope = Scope::Open(target, &why);
    if (!scope) {
      if (target.lan) {
        Fail(EXIT_FAILED, why);
      } else {
        found.push_back(RenderReport({{"instrument", target.Describe()}, {"error", why}}, json));
      }
      continue;
    }
    if (!Identify(*scope, &report, &why)) report.push_back({"error", why});
    found.push_back(RenderReport(report, json));
  }
  if (json) {
    std::printf("%s\n", JsonArray(found).c_str());
  } else {
    for (size_t i = 0; i < found.size(); ++i) std::printf("%s%s", i ? "\n" : "", found[i].c_str());
  }
  if (found.empty()) return Fail(EXIT_FAILED, "no instrument found");
  return EXIT_DONE;
}

int RunInfo(const Args& args, const Command& self) {
  Options options;
  int status = EXIT_DONE;
  std::string why;
  bool json = false;
  auto scope = OpenFromArgs(args, self, &options, 0, &status);
  if (!scope) return status;
  if (!ParseFormat(options, &json, &why)) return Fail(EXIT_USAGE, why);
  Report report;
  if (!Identify(*scope, &report, &why)) return Fail(EXIT_FAILED, why);
  uint16_t lan_enable = 0;
  if (!scope->Ask([&] { return scope->api().GetLANEnable(scope->index(), &lan_enable) != 0; })) {
    return Fail(EXIT_FAILED, "reading the LAN enable switch failed: no reply");
  }
  report.push_back({"lan enable", std::to_string(lan_enable)});
  NetSettings net;
  if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  AddNet(net, &report);
  std::printf("%s%s", RenderReport(report, json).c_str(), json ? "\n" : "");
  return EXIT_DONE;
}

int RunNet(const Args& args, const Command& self) {
  Options options;
  int status = EXIT_DONE;
  auto scope = OpenFromArgs(args, self, &options, 1, &status);
  if (!scope) return status;
  const Args& words = options.positional();
  std::string why;
  if (words.size() != 1 || (words[0] != "get" && words[0] != "set")) {
    return Fail(EXIT_USAGE, "usage: kvscope net get|set [options]");
  }
  if (words[0] == "get" && !options.OnlyThese({"usb", "lan", "timeout"}, "net get", &why)) {
    return Fail(EXIT_USAGE, why);
  }
  NetSettings net;
  if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  if (words[0] == "set") {
    if (!ApplyNetOptions(options, &net, &why)) return Fail(EXIT_USAGE, why);
    if (scope->api().SetIPAddr(scope->index(), net.ip, net.second, net.third, net.port,
                               net.mac) == 0) {
      return Fail(EXIT_FAILED, "writing the network settings failed");
    }
    if (!ReadNet(*scope, &net)) return Fail(EXIT_FAILED, "reading the settings back failed");
  }
  Report report;
  AddNet(net, &report);
  std::printf("%s", RenderReport(report, false).c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
