#include "cli/commands.h"

#include <cstdio>

namespace kvscope {

int RunList(const Args& args, const Command& self);
int RunInfo(const Args& args, const Command& self);
int RunCapture(const Args& args, const Command& self);
int RunDds(const Args& args, const Command& self);
int RunFlash(const Args& args, const Command& self);
int RunNet(const Args& args, const Command& self);
int RunUsb(const Args& args, const Command& self);

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "kvscope: %s\n", message.c_str());
  return status;
}

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"list", "", "list USB instruments (and a LAN instrument with --lan)",
       {{"lan", "HOST:PORT", "also ask this LAN address"}}, RunList},
      {"info", "", "serial number, versions and network settings", TARGET_OPTIONS, RunInfo},
      {"capture", "", "capture channels to CSV and PNG (or stream a roll with --roll)",
       CAPTURE_OPTIONS, RunCapture},
      {"dds", "on|off", "switch the signal generator, set its frequency and waveform",
       DDS_OPTIONS, RunDds},
      {"flash", "read|write FILE", "read the 512 KiB flash image to FILE or write FILE into it",
       {{"usb", "N", "USB instrument index 0-31 (default 0)"}}, RunFlash},
      {"net", "get|set", "show or change the instrument's network settings", NET_OPTIONS,
       RunNet},
      {"usb", "scan", "list attached USB devices that could be instruments", {}, RunUsb},
  };
  return commands;
}

}  // namespace kvscope
