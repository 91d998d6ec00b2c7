// IEEE 488.2 common commands.
#include "common/served_protocol.h"
#include "serve/commands.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

int Idn(Context& c) {
  if (int e = NoParams(c)) return e;
  const kv_info& info = c.scope.info();
  c.response = kv::FormatIdentity({info.link, info.serial, info.fpga_version, info.hardware_version,
                                   info.usb_module_version});
  return 0;
}

int Reset(Context& c) {
  if (int e = NoParams(c)) return e;
  c.scope.Cancel(c.lock);
  kv_settings defaults{};
  kv_settings_init(&defaults);
  if (int e = ApplySettings(c, defaults)) return e;
  if (c.scope.dds().on) {
    int status = kv_dds_output(c.scope.handle(), 0);
    if (status != KV_OK) return LayerError(c, status);
  }
  c.scope.set_dds(DdsState{});
  c.scope.DropRecord();
  c.session.wave_channel = 0;
  c.session.wave_format = WaveFormat::BYTE;
  return 0;
}

int Clear(Context& c) {
  if (int e = NoParams(c)) return e;
  c.session.status.Clear();
  return 0;
}

// Every command has finished when the next one starts, except a capture
// the worker runs: *OPC, *OPC? and *WAI wait for it.
int Opc(Context& c) {
  if (int e = NoParams(c)) return e;
  if (!c.scope.repeating()) ReportFailure(c, c.scope.WaitIdle(c.lock));
  c.session.status.OperationComplete();
  return 0;
}

int OpcQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  if (!c.scope.repeating()) ReportFailure(c, c.scope.WaitIdle(c.lock));
  c.response = "1";
  return 0;
}

int Wait(Context& c) {
  if (int e = NoParams(c)) return e;
  if (!c.scope.repeating()) ReportFailure(c, c.scope.WaitIdle(c.lock));
  return 0;
}

int EsrQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = std::to_string(c.session.status.ReadEsr());
  return 0;
}

int Ese(Context& c) {
  std::string param;
  int64_t mask = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseInteger(param, 0, 255, &mask)) return e;
  c.session.status.SetEse(static_cast<uint8_t>(mask));
  return 0;
}

int EseQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = std::to_string(c.session.status.ese());
  return 0;
}

int Sre(Context& c) {
  std::string param;
  int64_t mask = 0;
  if (int e = OneParam(c, &param)) return e;
  if (int e = ParseInteger(param, 0, 255, &mask)) return e;
  c.session.status.SetSre(static_cast<uint8_t>(mask));
  return 0;
}

int SreQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = std::to_string(c.session.status.sre());
  return 0;
}

int StbQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.response = std::to_string(c.session.status.Stb(false));
  return 0;
}

// The self-test asks the instrument for its state: 0 when it answers.
int TstQuery(Context& c) {
  if (int e = NoParams(c)) return e;
  c.scope.Interrupt(c.lock);
  int state = 0;
  c.response = kv_get_state(c.scope.handle(), &state) == KV_OK ? "0" : "1";
  return 0;
}

}  // namespace

const std::vector<CommandSpec>& CommonCommands() {
  static const std::vector<CommandSpec> commands = {
      {"*IDN", nullptr, Idn},     {"*RST", Reset, nullptr},    {"*CLS", Clear, nullptr},
      {"*OPC", Opc, OpcQuery},    {"*WAI", Wait, nullptr},     {"*ESR", nullptr, EsrQuery},
      {"*ESE", Ese, EseQuery},    {"*SRE", Sre, SreQuery},     {"*STB", nullptr, StbQuery},
      {"*TST", nullptr, TstQuery},
  };
  return commands;
}

}  // namespace kvserve
