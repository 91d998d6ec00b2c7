// kvscope list, info and net.
#include <cstdio>

#include "cli/commands.h"
#include "cli/instrument.h"
#include "cli/json.h"
#include "cli/net_api.h"
#include "cli/net_text.h"

namespace kvscope {

const OptionSpec FORMAT_TEXT_JSON = {"format", "text|json", "how to print the report (default text)"};
const std::vector<OptionSpec> TARGET_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};
const std::vector<OptionSpec> INFO_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION,
                                              FORMAT_TEXT_JSON};
const std::vector<OptionSpec> LIST_OPTIONS = {
    {"lan", "HOST:PORT", "also ask this LAN address"},
    {"network", nullptr, "also the instruments kvscope serve announces on the network (DNS-SD, Linux builds)"},
    TIMEOUT_OPTION, FORMAT_TEXT_JSON};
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

constexpr size_t LIST_BUFFER = 4096;
// How long `list --network` waits for the mDNS service's answers at most.
constexpr double BROWSE_S = 3.0;

// A report line: label and value, printed as text or as one member of a
// JSON object (the label's spaces as '_', a `number` bare).
struct ReportLine {
  std::string label;
  std::string value;
  bool number = false;
};
using Report = std::vector<ReportLine>;

std::string JsonKey(std::string label) {
  for (char& c : label) c = c == ' ' ? '_' : c;
  return label;
}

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
    for (const ReportLine& line : report) {
      if (line.number) {
        object.Raw(JsonKey(line.label), line.value);
      } else {
        object.Text(JsonKey(line.label), line.value);
      }
    }
    return object.Render();
  }
  std::string text;
  for (const ReportLine& line : report) {
    std::string left = line.label + ":";
    left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
    text += left + line.value + "\n";
  }
  return text;
}

bool ReadNet(const Instrument& instrument, NetSettings* net) {
  const Target& target = instrument.target();
  return Ask(target, [&] {
    return NetApiOf(target).GetIPAddr(DeviceIndexOf(target), &net->ip, &net->second, &net->third,
                                      &net->port, net->mac) != 0;
  });
}

void AddNet(const NetSettings& net, Report* report) {
  report->push_back({"ip", FormatAddress(net.ip)});
  // The record's second and third addresses are what the instrument's LAN
  // side takes as its gateway and netmask.
  report->push_back({"gateway", FormatAddress(net.second)});
  report->push_back({"netmask", FormatAddress(net.third)});
  report->push_back({"port", std::to_string(net.port), true});
  report->push_back({"mac", FormatMac(net.mac)});
}

// Identity and versions of an open instrument, every value read before any is shown.
bool Identify(const Instrument& instrument, Report* report, std::string* why) {
  kv_info info{};
  info.size = sizeof info;
  int status = kv_get_info(instrument.handle(), &info);
  if (status != KV_OK) {
    *why = instrument.Failure(status, "reading the versions");
    return false;
  }
  bool usb = instrument.target().Usb();
  report->push_back({"instrument", instrument.target().Describe()});
  if (usb) report->push_back({"serial", *info.serial ? info.serial : "(not set)"});
  report->push_back({"fpga version", Hex4(info.fpga_version)});
  report->push_back({"hardware version", Hex4(info.hardware_version)});
  if (usb) report->push_back({"usb module version", Hex4(info.usb_module_version)});
  return true;
}

// Parses options and opens the instrument they name; null after printing why.
std::unique_ptr<Instrument> OpenFromArgs(const Args& args, const Command& self, Options* options,
                                         size_t words, int* status) {
  std::string why;
  Target target;
  if (!ParseCommandLine(args, self.options, options, &target, &why) ||
      !options->AtMostWords(words, self.name, &why)) {
    *status = Fail(EXIT_USAGE, why);
    return nullptr;
  }
  auto instrument = Instrument::Open(target, {}, &why, status);
  if (!instrument) Fail(*status, why);
  return instrument;
}

// Targets of the addresses in a '\n'-separated list ("usb:0\nusb:2").
void AddListedTargets(const std::string& text, std::vector<Target>* targets) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string address = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Target target;
    if (kv_address_parse(address.c_str(), &target.address) == KV_OK) targets->push_back(target);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// The instruments `kvscope serve` announces over DNS-SD, as tcp: targets.
bool AddServedTargets(std::vector<Target>* targets, std::string* why) {
  std::vector<char> list(LIST_BUFFER);
  size_t needed = 0;
  int status = kv_list_network(BROWSE_S, list.data(), list.size(), &needed);
  if (status == KV_ERR_BUFFER) {  // more than a screenful: browse again with room for all
    list.resize(needed * 2);
    status = kv_list_network(BROWSE_S, list.data(), list.size(), &needed);
  }
  if (status != KV_OK) {
    *why = std::string("--network: ") + kv_last_error(nullptr);
    return false;
  }
  AddListedTargets(list.data(), targets);
  return true;
}

// The USB instruments present, from their addresses "usb:N".
std::vector<Target> UsbTargets() {
  std::vector<Target> targets;
  char list[LIST_BUFFER] = {};
  if (kv_list(list, sizeof list, nullptr) != KV_OK) return targets;
  AddListedTargets(list, &targets);
  return targets;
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
  std::vector<Target> targets = UsbTargets();
  if (options.Has("lan")) {
    Target target;
    if (!ParseTarget(options, &target, &why)) return Fail(EXIT_USAGE, why);
    targets.push_back(target);
  }
  if (options.Has("network") && !AddServedTargets(&targets, &why)) return Fail(EXIT_FAILED, why);
  std::vector<std::string> found;
  for (const Target& target : targets) {
    Report report;
    int status = EXIT_FAILED;
    auto instrument = Instrument::Open(target, {}, &why, &status);
    if (!instrument) {
      if (target.Lan()) {
        Fail(EXIT_FAILED, why);
      } else {
        found.push_back(RenderReport({{"instrument", target.Describe()}, {"error", why}}, json));
      }
      continue;
    }
    if (!Identify(*instrument, &report, &why)) report.push_back({"error", why});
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
  auto instrument = OpenFromArgs(args, self, &options, 0, &status);
  if (!instrument) return status;
  if (!ParseFormat(options, &json, &why)) return Fail(EXIT_USAGE, why);
  Report report;
  if (!Identify(*instrument, &report, &why)) return Fail(EXIT_FAILED, why);
  const Target& target = instrument->target();
  if (target.Tcp()) {  // a served instrument offers no network settings
    std::printf("%s%s", RenderReport(report, json).c_str(), json ? "\n" : "");
    return EXIT_DONE;
  }
  uint16_t lan_enable = 0;
  if (!Ask(target, [&] {
        return NetApiOf(target).GetLANEnable(DeviceIndexOf(target), &lan_enable) != 0;
      })) {
    return Fail(EXIT_FAILED, "reading the LAN enable switch failed: no reply");
  }
  report.push_back({"lan enable", std::to_string(lan_enable), true});
  NetSettings net;
  if (!ReadNet(*instrument, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  AddNet(net, &report);
  std::printf("%s%s", RenderReport(report, json).c_str(), json ? "\n" : "");
  return EXIT_DONE;
}

int RunNet(const Args& args, const Command& self) {
  Options options;
  int status = EXIT_DONE;
  auto instrument = OpenFromArgs(args, self, &options, 1, &status);
  if (!instrument) return status;
  const Target& target = instrument->target();
  if (target.Tcp()) return Fail(EXIT_USAGE, "network settings are not served: use the instrument's own address");
  const Args& words = options.positional();
  std::string why;
  if (words.size() != 1 || (words[0] != "get" && words[0] != "set")) {
    return Fail(EXIT_USAGE, "usage: kvscope net get|set [options]");
  }
  if (words[0] == "get" && !options.OnlyThese({"usb", "lan", "timeout"}, "net get", &why)) {
    return Fail(EXIT_USAGE, why);
  }
  NetSettings net;
  if (!ReadNet(*instrument, &net)) return Fail(EXIT_FAILED, "reading the network settings failed");
  if (words[0] == "set") {
    if (!ApplyNetOptions(options, &net, &why)) return Fail(EXIT_USAGE, why);
    if (NetApiOf(target).SetIPAddr(DeviceIndexOf(target), net.ip, net.second, net.third, net.port,
                                   net.mac) == 0) {
      return Fail(EXIT_FAILED, "writing the network settings failed");
    }
    if (!ReadNet(*instrument, &net)) return Fail(EXIT_FAILED, "reading the settings back failed");
  }
  Report report;
  AddNet(net, &report);
  std::printf("%s", RenderReport(report, false).c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
