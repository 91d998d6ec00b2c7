// The status a SCPI session keeps: its error/event queue with the standard
// codes and texts, and the IEEE 488.2 registers (*ESR, *ESE, *SRE, *STB).
// Pure state, no I/O: the server keeps one per connected client, so an error
// is reported to the client whose command caused it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace kvserve {

// SCPI error codes the server reports.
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
constexpr int ERR_SETTINGS_CONFLICT = -221;
constexpr int ERR_DATA_OUT_OF_RANGE = -222;
constexpr int ERR_TOO_MUCH_DATA = -223;
constexpr int ERR_ILLEGAL_PARAMETER = -224;
constexpr int ERR_DATA_STALE = -230;
constexpr int ERR_HARDWARE = -240;
constexpr int ERR_HARDWARE_MISSING = -241;
constexpr int ERR_QUEUE_OVERFLOW = -350;
constexpr int ERR_INPUT_OVERRUN = -363;

// Standard event status register bits.
constexpr uint8_t ESR_OPC = 0x01;  // operation complete (*OPC)
constexpr uint8_t ESR_QYE = 0x04;  // query error
constexpr uint8_t ESR_DDE = 0x08;  // device-dependent error
constexpr uint8_t ESR_EXE = 0x10;  // execution error
constexpr uint8_t ESR_CME = 0x20;  // command error
constexpr uint8_t ESR_PON = 0x80;  // power on

// Status byte bits.
constexpr uint8_t STB_EAV = 0x04;  // the error queue is not empty
constexpr uint8_t STB_MAV = 0x10;  // a message is waiting to be read
constexpr uint8_t STB_ESB = 0x20;  // an enabled standard event happened
constexpr uint8_t STB_MSS = 0x40;  // master summary: an enabled bit is set

// The queue holds this many entries; a further error replaces the last
// entry with -350 "Queue overflow".
constexpr size_t ERROR_QUEUE_CAPACITY = 20;

// The standard text of `code` ("Undefined header"); "Unknown error" for a
// code the table does not hold.
const char* ErrorText(int code);

// `code,"text"` as :SYSTem:ERRor? answers it, with `detail` appended to the
// text after a semicolon when not empty.
std::string FormatError(int code, const std::string& detail);

class Status {
 public:
  // Records an error: queued with its detail, and the ESR bit of its class
  // (command, execution, device-dependent, query) set.
  void Error(int code, const std::string& detail = "");
  // The oldest error as `code,"text"`, removed; `0,"No error"` when empty.
  std::string NextError();
  size_t ErrorCount() const { return errors_.size(); }

  // *CLS: the queue and the event register cleared.
  void Clear();
  // *OPC: operation complete set (every command here finishes before the next).
  void OperationComplete() { esr_ |= ESR_OPC; }
  // *ESR?: the register's value, cleared by reading.
  uint8_t ReadEsr();
  void SetEse(uint8_t mask) { ese_ = mask; }
  uint8_t ese() const { return ese_; }
  void SetSre(uint8_t mask) { sre_ = mask & static_cast<uint8_t>(~STB_MSS); }
  uint8_t sre() const { return sre_; }
  // *STB?: the status byte; `message_waiting` sets MAV.
  uint8_t Stb(bool message_waiting) const;

 private:
  struct Entry {
    int code;
    std::string detail;
  };
  std::deque<Entry> errors_;
  uint8_t esr_ = ESR_PON;
  uint8_t ese_ = 0;
  uint8_t sre_ = 0;
};

}  // namespace kvserve
