// kvusb-emulate: puts one emulated instrument (kvsim's model) on the umockdev
// USB bus and runs a command against it, so kvscope and the libraries can be
// tried over libusb without hardware:
//
//   umockdev-wrapper build/bin/kvusb-emulate [KVSIM OPTIONS] -- COMMAND [ARGS]
//
// The command runs with KV_USB_IDS naming the emulated ID (1d50:6a01) and an
// empty private KV_DEVICE_DIR, so no kvsim socket link shadows the device.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/usb_emulation/emulated_kvsim.h"

namespace {

int RunCommand(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[0], argv.data());
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sim_args, command;
  bool after_separator = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!after_separator && word == "--") {
      after_separator = true;
    } else {
      (after_separator ? command : sim_args).push_back(word);
    }
  }
  if (command.empty()) {
    std::fprintf(stderr, "usage: umockdev-wrapper kvusb-emulate [KVSIM OPTIONS] -- COMMAND [ARGS]\n");
    return 2;
  }
  try {
    kvtest::usbemu::EmulatedKvsim emulated("", sim_args);
    std::fprintf(stderr, "kvusb-emulate: instrument %s on the emulated bus\n",
                 kvtest::usbemu::TEST_IDS);
    return RunCommand(command);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvusb-emulate: %s\n", error.what());
    return 1;
  }
}
