// SCPI messages through the command layer (Execute) on a Scope over the
// kvsim program: what each answers and the first error it queues.
#include "serve/commands.h"

#include <gtest/gtest.h>

#include <regex>

#include "serve/scope.h"
#include "tests/serve/served_peer.h"
#include "tests/support/kvsim_process.h"

namespace kvserve {
namespace {

class CommandLayer : public ::testing::Test {
 protected:
  CommandLayer() : sim_(KVSIM_PROGRAM), scope_(servetest::Open("usb:0").release()) {}

  kvtest::KvsimProcess sim_;
  Scope scope_;
};

TEST_F(CommandLayer, MessagesGiveTheirAnswerAndError) {
  struct Case {
    const char* message;
    const char* answer;  // a regular expression the whole answer (without its newline) matches
    int error;           // the first error queued, 0 for none
  };
  const Case CASES[] = {
      {"*IDN?", "KV,KVSCOPE-usb,[^,]+,FPGA[0-9]+-HW[0-9]+-USB[0-9]+", 0},
      {":CHAN1:SCAL 0.5;:CHAN1:SCAL?", "0.5", 0},
      {":CHAN2:SCAL 0.2;OFFS 0.1;:CHAN2:OFFS?", "0.1[0-9]*", 0},
      {":ACQ:POIN 2000;:ACQ:POIN?", "2000", 0},
      {":TRIG:SLOP NEG;SLOP?", "NEG", 0},
      {":TRIG:SWE NORM;SWE?", "NORM", 0},
      {":TRIG:STAT?", "STOP", 0},
      {":WAV:DATA?", "", ERR_DATA_STALE},  // no record yet
      {":SING;*OPC?;:TRIG:STAT?", "1;TD", 0},
      {":WAV:SOUR CHAN1;FORM BYTE;DATA?", "#[1-9][0-9]+[\\s\\S]*", 0},
      {":OUTP?", "0", 0},
      {"*ESE 32;*ESE?", "32", 0},
      {"*ESE 300", "", ERR_DATA_OUT_OF_RANGE},
      {":FOO:BAR 1", "", ERR_UNDEFINED_HEADER},
      {"*IDN? 1", "", ERR_PARAMETER_NOT_ALLOWED},
      {":CHAN5:SCAL 1", "", ERR_HEADER_SUFFIX},
      {":CHAN1:SCAL 1000", "", ERR_DATA_OUT_OF_RANGE},
      {":CHAN1:SCAL banana", "", ERR_DATA_TYPE},
      {":TRIG:SLOP SIDEWAYS", "", ERR_ILLEGAL_PARAMETER},
      // A message's settings go or stay together: the scale stays 0.5.
      {":CHAN1:SCAL 0.2;:TRIG:LEV 100;:CHAN1:SCAL?", "0.5", ERR_DATA_OUT_OF_RANGE},
      {":SYST:ERR?", "0,\"No error\"", 0},
  };
  for (const Case& c : CASES) {
    Session session;
    std::string answer = Execute(scope_, session, c.message);
    if (!answer.empty()) {
      ASSERT_EQ(answer.back(), '\n') << c.message;
      answer.pop_back();
    }
    EXPECT_TRUE(std::regex_match(answer, std::regex(c.answer))) << c.message << " answered " << answer.substr(0, 80);
    std::string error = session.status.NextError();
    EXPECT_EQ(error.substr(0, error.find(',')), std::to_string(c.error)) << c.message << ": " << error;
  }
}

// The first error a message queued, as its code.
int FirstError(Session& session) {
  std::string error = session.status.NextError();
  return std::stoi(error.substr(0, error.find(',')));
}

// A capture that fails leaves no record to read: the operation still
// completes, its error is queued once, and the waveform answers the
// failure instead of the record before it.
TEST_F(CommandLayer, AFailedCaptureLeavesNoRecordAndQueuesItsError) {
  Session session;
  ASSERT_EQ(Execute(scope_, session, ":ACQ:POIN 1000;:SING;*OPC?;:TRIG:STAT?"), "1;TD\n");
  ASSERT_EQ(Execute(scope_, session, ":WAV:DATA?").substr(0, 2), "#4");
  sim_.Kill();
  EXPECT_EQ(Execute(scope_, session, ":SING;*OPC?;:TRIG:STAT?"), "1;ERR\n");
  // Gone, or refused when the link outlived the instrument for a moment.
  int failure = FirstError(session);
  EXPECT_TRUE(failure == ERR_HARDWARE_MISSING || failure == ERR_HARDWARE) << failure;
  EXPECT_EQ(FirstError(session), 0) << "told once";
  EXPECT_EQ(Execute(scope_, session, ":WAV:DATA?"), "");
  EXPECT_EQ(FirstError(session), failure);

  Session other;  // a client that did not wait hears of it when it asks
  EXPECT_EQ(Execute(scope_, other, ":TRIG:STAT?"), "ERR\n");
  EXPECT_EQ(FirstError(other), failure);
}

}  // namespace
}  // namespace kvserve
