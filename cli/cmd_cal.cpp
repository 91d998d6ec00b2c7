// kvscope cal: back up the instrument's calibration table to a file and
// restore it. The file is checked completely before anything is written,
// and a restore is read back and compared.
#include <cstdio>

#include "cli/commands.h"
#include "cli/host.h"
#include "cli/instrument.h"

namespace kvscope {

const std::vector<OptionSpec> CAL_OPTIONS = {USB_OPTION, LAN_OPTION, TIMEOUT_OPTION};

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
  if (!writing && !CheckWritable(words[1], &why)) return Fail(EXIT_FAILED, why);
  int status = EXIT_FAILED;
  auto instrument = Instrument::Open(target, {}, &why, &status);
  if (!instrument) return Fail(status, why);
  // The layer writes and reads the backup's text, checks a file whole
  // before writing anything and reads a restored table back.
  const char* path = words[1].c_str();
  if (!writing) {
    if (int saved = kv_calibration_backup(instrument->handle(), path); saved != KV_OK) {
      return Fail(EXIT_FAILED, instrument->Failure(saved, "saving the calibration table"));
    }
    std::fprintf(stderr, "saved the calibration table of %s in %s\n", target.Describe().c_str(), path);
    return EXIT_DONE;
  }
  if (int restored = kv_calibration_restore(instrument->handle(), path); restored != KV_OK) {
    return Fail(EXIT_FAILED, restored == KV_ERR_ARGUMENT
                                 ? std::string(kv_last_error(instrument->handle()))
                                 : instrument->Failure(restored, "restoring the calibration table"));
  }
  std::fprintf(stderr, "restored the calibration table of %s from %s and verified it\n",
               target.Describe().c_str(), path);
  return EXIT_DONE;
}

}  // namespace kvscope
