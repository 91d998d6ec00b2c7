// The SCPI of a served instrument (`kvscope serve`) as both ends speak it:
// the error numbers and their texts, how a layer status travels as an error
// and back, the *IDN? answer and the trigger-state words. The server and the
// layer's tcp: driver both take their vocabulary from here, so the two ends
// cannot drift apart. Pure functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::scpi {

// SCPI error codes (standard numbers) the server reports.
constexpr int ERR_NONE = 0;
constexpr int ERR_COMMAND = -100;
constexpr int ERR_INVALID_CHARACTER = -101;
constexpr int ERR_SYNTAX = -102;
constexpr int ERR_INVALID_SEPARATOR = -103;
constexpr int ERR_DATA_TYPE = -104;
constexpr int ERR_PARAMETER_NOT_ALLOWED = -108;
constexpr int ERR_MISSING_PARAMETER = -109;
constexpr int ERR_MNEMONIC_TOO_LONG = -112;
constexpr int ERR_UNDEFINED_HEADER = -113;
constexpr int ERR_HEADER_SUFFIX = -114;
constexpr int ERR_NUMERIC_DATA = -120;
constexpr int ERR_INVALID_CHARACTER_IN_NUMBER = -121;
constexpr int ERR_EXPONENT_TOO_LARGE = -123;
constexpr int ERR_TOO_MANY_DIGITS = -124;
constexpr int ERR_INVALID_SUFFIX = -131;
constexpr int ERR_SUFFIX_NOT_ALLOWED = -138;
constexpr int ERR_INVALID_CHARACTER_DATA = -141;
constexpr int ERR_CHARACTER_DATA_TOO_LONG = -144;
constexpr int ERR_STRING_DATA = -150;
constexpr int ERR_EXECUTION = -200;
constexpr int ERR_COMMAND_PROTECTED = -203;
constexpr int ERR_SETTINGS_CONFLICT = -221;
constexpr int ERR_DATA_OUT_OF_RANGE = -222;
constexpr int ERR_TOO_MUCH_DATA = -223;
constexpr int ERR_ILLEGAL_PARAMETER = -224;
constexpr int ERR_OUT_OF_MEMORY = -225;
constexpr int ERR_DATA_STALE = -230;
constexpr int ERR_HARDWARE = -240;
constexpr int ERR_HARDWARE_MISSING = -241;
constexpr int ERR_MASS_STORAGE = -250;
constexpr int ERR_QUEUE_OVERFLOW = -350;
constexpr int ERR_INPUT_OVERRUN = -363;
constexpr int ERR_TIME_OUT = -365;
constexpr int ERR_QUERY_INTERRUPTED = -410;

}  // namespace kv::scpi

namespace kv {

// The standard text of a SCPI error `code` ("Undefined header"); "Unknown
// error" for a code the table does not hold.
const char* ScpiErrorText(int code);

// The SCPI error a failed layer call (a kv_status) is reported as: 0 for
// KV_OK, -240 "Hardware error" for a status the table does not hold.
int ScpiErrorOfStatus(int status);

// The kv_status a served SCPI error stands for, the inverse of
// ScpiErrorOfStatus: KV_OK for 0, the status of a listed code, otherwise
// KV_ERR_PROTOCOL for a command error (-1xx: the server did not understand
// us) and KV_ERR_REFUSED for anything else.
int StatusOfScpiError(int code);

// What *IDN? says: "KV,KVSCOPE-<link>,<serial>,FPGA<n>-HW<n>-USB<n>".
struct Identity {
  std::string link;    // the link the server reaches its instrument over
  std::string serial;  // "0" in the answer when the link cannot tell
  uint32_t fpga_version = 0;
  uint32_t hardware_version = 0;
  uint32_t usb_module_version = 0;
};

std::string FormatIdentity(const Identity& identity);

enum class IdentityParse { OK, NOT_OURS, NO_VERSIONS };

// An *IDN? answer into *out: NOT_OURS when another instrument answered,
// NO_VERSIONS when ours did without its versions field.
IdentityParse ParseIdentity(std::string_view answer, Identity* out);

// Where an acquisition stands as :TRIGger:STATus? answers it.
enum class TriggerState {
  STOP,       // no acquisition has run yet
  WAIT,       // one waits for its trigger or is being read
  TRIGGERED,  // the last one completed: its record can be read
  FAILED,     // the last one failed: no record to read
};

// The word of `state` ("STOP", "WAIT", "TD", "ERR").
const char* TriggerStateWord(TriggerState state);

// A :TRIGger:STATus? answer into *out; false for a word that is not ours.
bool ParseTriggerState(std::string_view word, TriggerState* out);

}  // namespace kv
