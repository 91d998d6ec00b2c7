#include "common/served_protocol.h"

#include <cstdio>
#include <iterator>

#include "kvscope.h"

namespace kv {

namespace {

using namespace kv::scpi;

struct ErrorName {
  int code;
  const char* text;
};

constexpr ErrorName ERROR_TEXTS[] = {
    {ERR_NONE, "No error"},
    {ERR_COMMAND, "Command error"},
    {ERR_INVALID_CHARACTER, "Invalid character"},
    {ERR_SYNTAX, "Syntax error"},
    {ERR_INVALID_SEPARATOR, "Invalid separator"},
    {ERR_DATA_TYPE, "Data type error"},
    {ERR_PARAMETER_NOT_ALLOWED, "Parameter not allowed"},
    {ERR_MISSING_PARAMETER, "Missing parameter"},
    {ERR_MNEMONIC_TOO_LONG, "Program mnemonic too long"},
    {ERR_UNDEFINED_HEADER, "Undefined header"},
    {ERR_HEADER_SUFFIX, "Header suffix out of range"},
    {ERR_NUMERIC_DATA, "Numeric data error"},
    {ERR_INVALID_CHARACTER_IN_NUMBER, "Invalid character in number"},
    {ERR_EXPONENT_TOO_LARGE, "Exponent too large"},
    {ERR_TOO_MANY_DIGITS, "Too many digits"},
    {ERR_INVALID_SUFFIX, "Invalid suffix"},
    {ERR_SUFFIX_NOT_ALLOWED, "Suffix not allowed"},
    {ERR_INVALID_CHARACTER_DATA, "Invalid character data"},
    {ERR_CHARACTER_DATA_TOO_LONG, "Character data too long"},
    {ERR_STRING_DATA, "String data error"},
    {ERR_EXECUTION, "Execution error"},
    {ERR_COMMAND_PROTECTED, "Command protected"},
    {ERR_SETTINGS_CONFLICT, "Settings conflict"},
    {ERR_DATA_OUT_OF_RANGE, "Data out of range"},
    {ERR_TOO_MUCH_DATA, "Too much data"},
    {ERR_ILLEGAL_PARAMETER, "Illegal parameter value"},
    {ERR_OUT_OF_MEMORY, "Out of memory"},
    {ERR_DATA_STALE, "Data corrupt or stale"},
    {ERR_HARDWARE, "Hardware error"},
    {ERR_HARDWARE_MISSING, "Hardware missing"},
    {ERR_MASS_STORAGE, "Mass storage error"},
    {ERR_QUEUE_OVERFLOW, "Queue overflow"},
    {ERR_INPUT_OVERRUN, "Input buffer overrun"},
    {ERR_TIME_OUT, "Time out error"},
    {ERR_QUERY_INTERRUPTED, "Query INTERRUPTED"},
};

struct StatusError {
  int status;
  int scpi;
};

// Each layer status and the SCPI error it travels as, read both ways: one
// code per status, so the client gets back the status the server's layer
// gave. KV_ERR_NOT_FOUND shares -241 with KV_ERR_GONE and is read back as
// gone: behind a server, an instrument that is not there has gone.
constexpr StatusError STATUS_ERRORS[] = {
    {KV_ERR_GONE, ERR_HARDWARE_MISSING},      {KV_ERR_NOT_FOUND, ERR_HARDWARE_MISSING},
    {KV_ERR_ARGUMENT, ERR_ILLEGAL_PARAMETER}, {KV_ERR_RANGE, ERR_DATA_OUT_OF_RANGE},
    {KV_ERR_BUSY, ERR_COMMAND_PROTECTED},     {KV_ERR_REFUSED, ERR_HARDWARE},
    {KV_ERR_TIMEOUT, ERR_TIME_OUT},           {KV_ERR_DATA, ERR_DATA_STALE},
    {KV_ERR_NO_MEMORY, ERR_OUT_OF_MEMORY},    {KV_ERR_IO, ERR_MASS_STORAGE},
    {KV_ERR_UNSUPPORTED, ERR_SETTINGS_CONFLICT}, {KV_ERR_ABORTED, ERR_EXECUTION},
    {KV_ERR_BUFFER, ERR_TOO_MUCH_DATA},       {KV_ERR_PROTOCOL, ERR_COMMAND},
    {KV_ERR_NO_SIGNAL, ERR_EXECUTION},
};

constexpr const char* TRIGGER_WORDS[] = {"STOP", "WAIT", "TD", "ERR"};

constexpr const char* IDN_MANUFACTURER = "KV";
constexpr const char* IDN_MODEL_PREFIX = "KVSCOPE-";

}  // namespace

const char* ScpiErrorText(int code) {
  for (const ErrorName& e : ERROR_TEXTS)
    if (e.code == code) return e.text;
  return "Unknown error";
}

int ScpiErrorOfStatus(int status) {
  if (status == KV_OK) return ERR_NONE;
  for (const StatusError& e : STATUS_ERRORS)
    if (e.status == status) return e.scpi;
  return ERR_HARDWARE;
}

int StatusOfScpiError(int code) {
  if (code == ERR_NONE) return KV_OK;
  for (const StatusError& e : STATUS_ERRORS)
    if (e.scpi == code) return e.status;
  return code <= -100 && code > -200 ? KV_ERR_PROTOCOL : KV_ERR_REFUSED;
}

std::string FormatIdentity(const Identity& identity) {
  char firmware[64];
  std::snprintf(firmware, sizeof firmware, "FPGA%u-HW%u-USB%u",
                static_cast<unsigned>(identity.fpga_version),
                static_cast<unsigned>(identity.hardware_version),
                static_cast<unsigned>(identity.usb_module_version));
  std::string serial = identity.serial.empty() ? "0" : identity.serial;
  return std::string(IDN_MANUFACTURER) + "," + IDN_MODEL_PREFIX + identity.link + "," + serial + "," +
         firmware;
}

IdentityParse ParseIdentity(std::string_view answer, Identity* out) {
  std::string prefix = std::string(IDN_MANUFACTURER) + "," + IDN_MODEL_PREFIX;
  if (answer.substr(0, prefix.size()) != prefix) return IdentityParse::NOT_OURS;
  size_t serial_at = answer.find(',', prefix.size());
  size_t firmware_at = serial_at == std::string_view::npos ? serial_at : answer.find(',', serial_at + 1);
  if (firmware_at == std::string_view::npos) return IdentityParse::NO_VERSIONS;
  std::string firmware(answer.substr(firmware_at + 1));
  unsigned fpga = 0, hardware = 0, usb = 0;
  if (std::sscanf(firmware.c_str(), "FPGA%u-HW%u-USB%u", &fpga, &hardware, &usb) != 3) {
    return IdentityParse::NO_VERSIONS;
  }
  out->link = std::string(answer.substr(prefix.size(), serial_at - prefix.size()));
  out->serial = std::string(answer.substr(serial_at + 1, firmware_at - serial_at - 1));
  out->fpga_version = fpga;
  out->hardware_version = hardware;
  out->usb_module_version = usb;
  return IdentityParse::OK;
}

const char* TriggerStateWord(TriggerState state) { return TRIGGER_WORDS[static_cast<int>(state)]; }

bool ParseTriggerState(std::string_view word, TriggerState* out) {
  for (size_t i = 0; i < std::size(TRIGGER_WORDS); ++i) {
    if (word == TRIGGER_WORDS[i]) {
      *out = static_cast<TriggerState>(i);
      return true;
    }
  }
  return false;
}

}  // namespace kv
