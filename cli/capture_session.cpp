#include "cli/capture_session.h"

#include <cstdio>

#include "common/instrument_profile.h"

namespace kvscope {

int ParseSession(const Args& args, const Command& self, Session* s) {
  std::string why;
  for (const std::string& arg : args) {
    for (const RetiredOption& r : RETIRED_OPTIONS) {
      std::string name = std::string("--") + r.name;
      if (arg == name || arg.rfind(name + "=", 0) == 0) return Fail(EXIT_USAGE, r.instead);
    }
  }
  if (!ParseCommandLine(args, self.options, &s->options, &s->target, &why) ||
      !ParseSettings(s->options, &s->request, &why) ||
      !s->options.AtMostWords(0, self.name, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  return EXIT_DONE;
}

int OpenSession(Session* s) {
  std::string why;
  kv::InstrumentProfile profile = kv::DefaultProfile();
  if (!s->request.profile_path.empty() &&
      !kv::LoadProfileFile(s->request.profile_path, &profile, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  kv_settings wanted{};
  if (!ResolveSettings(s->request, profile, &wanted, &why)) return Fail(EXIT_USAGE, why);
  int exit_status = EXIT_FAILED;
  s->instrument = Instrument::Open(s->target, {s->request.retries, s->request.profile_path}, &why,
                                   &exit_status);
  if (!s->instrument) return Fail(exit_status, why);
  s->chosen.size = sizeof s->chosen;
  int status = kv_set_settings(s->instrument->handle(), &wanted, &s->chosen);
  if (status != KV_OK) {
    return Fail(ExitStatusOf(status), s->instrument->Failure(status, "setting up the instrument"));
  }
  for (const std::string& line : DescribeChosen(s->chosen, s->request.channel_mask, s->streamed)) {
    std::fprintf(stderr, "settings: %s\n", line.c_str());
  }
  return EXIT_DONE;
}

std::string DataPath(const std::string& prefix, int format) {
  return prefix + "." + EXTENSIONS[format];
}

}  // namespace kvscope
