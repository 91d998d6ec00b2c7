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
int RunMeasure(const Args& args, const Command& self);
int RunSpectrum(const Args& args, const Command& self);
int RunAutoset(const Args& args, const Command& self);
int RunShow(const Args& args, const Command& self);
int RunCal(const Args& args, const Command& self);
#if defined(KV_HAVE_SERVE)
int RunServe(const Args& args, const Command& self);
extern const std::vector<OptionSpec> SERVE_OPTIONS;
#endif

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "kvscope: %s\n", message.c_str());
  return status;
}

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"list", "", "list instruments with serial number and versions (a LAN one with --lan)",
       LIST_OPTIONS, RunList},
      {"info", "", "serial number, versions and network settings", INFO_OPTIONS, RunInfo},
      {"capture", "", "capture channels in volts and seconds to a file and a PNG, or stream a roll",
       CAPTURE_OPTIONS, RunCapture},
      {"measure", "[FILE]", "capture a record (or read FILE) and print frequency, levels, rise time and duty cycle",
       MEASURE_OPTIONS, RunMeasure},
      {"spectrum", "[FILE]", "spectrum of a capture (or of FILE): the highest peaks, PREFIX.csv and PREFIX.png",
       SPECTRUM_OPTIONS, RunSpectrum},
      {"autoset", "", "find the signals and set the instrument for them; prints the options that set it",
       AUTOSET_OPTIONS, RunAutoset},
      {"show", "", "the volts-per-division and time-base steps the settings are rounded to", SHOW_OPTIONS, RunShow},
      {"dds", "on|off", "switch the signal generator, set its frequency and waveform",
       DDS_OPTIONS, RunDds},
      {"flash", "read|write FILE", "read the 512 KiB flash image to FILE or write FILE into it",
       FLASH_OPTIONS, RunFlash},
      {"cal", "read|write FILE", "save the calibration table to FILE or restore it (checked first)",
       CAL_OPTIONS, RunCal},
      {"net", "get|set", "show or change the instrument's network settings", NET_OPTIONS,
       RunNet},
      {"usb", "scan", "list attached USB devices that could be instruments", {}, RunUsb},
#if defined(KV_HAVE_SERVE)  // the server is built where POSIX sockets are
      {"serve", "ADDRESS...", "serve instruments as SCPI instruments over TCP (raw socket; VXI-11 on Linux)", SERVE_OPTIONS, RunServe},
#endif
  };
  return commands;
}

}  // namespace kvscope
