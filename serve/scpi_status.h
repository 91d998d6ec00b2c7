// The status a SCPI session keeps: its error/event queue with the standard
// codes and texts, and the IEEE 488.2 registers (*ESR, *ESE, *SRE, *STB).
// Pure state, no I/O: the server keeps one per connected client, so an error
// is reported to the client whose command caused it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "common/served_protocol.h"

namespace kvserve {

// The error numbers and their texts are the served protocol's (ScpiErrorText).
using namespace kv::scpi;
using kv::ScpiErrorText;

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
