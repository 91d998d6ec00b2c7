// The analysis commands through the command layer on a Scope over the kvsim
// program (CH1 a 1 kHz sine of 2 V peak): averaging, probes, autoscale,
// statistics, the spectrum and the math channel, in order on one scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "serve/commands.h"
#include "serve/scope.h"
#include "tests/serve/served_peer.h"
#include "tests/support/kvsim_process.h"

namespace kvserve {
namespace {

std::vector<double> Numbers(const std::string& answer) {
  std::vector<double> values;
  size_t start = 0;
  while (start < answer.size()) {
    size_t end = answer.find_first_of(",\n", start);
    values.push_back(std::stod(answer.substr(start, end - start)));
    start = end + 1;
  }
  return values;
}

TEST(AnalysisCommands, AnswersAndErrorsInOrder) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  Scope scope(servetest::Open("usb:0").release());
  struct Case {
    const char* message;
    const char* answer;  // a regular expression the whole answer matches
    int error;
  };
  const Case CASES[] = {
      {":ACQ:COUN 4;:ACQ:TYPE AVER;:ACQ:TYPE?;COUN?", "AVER;4", 0},
      {":ACQ:COUN 1", "", ERR_DATA_OUT_OF_RANGE},
      {":ACQ:TYPE NORM;TYPE?", "NORM", 0},
      {":ACQ:TYPE PEAK;TYPE?;:ACQ:TYPE NORM", "PEAK", 0},
      {":CHAN1:SCAL 0.5;:CHAN1:PROB 10;:CHAN1:PROB?;:CHAN1:SCAL?", "10;5", 0},
      {":CHAN1:PROB 0", "", ERR_DATA_OUT_OF_RANGE},
      {":CHAN1:PROB 1;:CHAN1:SCAL?", "0.5", 0},
      {":AUT;:TRIG:SOUR?;:CHAN1:SCAL?", "CHAN1;0.5", 0},
      {":MEAS:STAT:VPP? CHAN1", "", ERR_DATA_STALE},  // no record yet
      {":SING;*OPC?;:MEAS:STAT:VPP? CHAN1", "1;1,4(\\.[0-9]+)?,.*,.*,0", 0},
      {":SING;*OPC?;:MEAS:STAT:FREQ? CHAN1", "1;2,(999|1000)\\.?[0-9]*,.*", 0},
      {":MEAS:STAT:FREQ? CHAN1", "2,.*", 0},  // the same record is counted once
      {":MEAS:STAT:RES;:MEAS:STAT:VPP? CHAN1", "0,.*", 0},
      {":TIM:SCAL 0.001;:SING;*OPC?", "1", 0},  // ten periods for the spectrum
      {":FFT:SOUR CHAN1;WIND FLAT;UNIT DBV;:FFT:WIND?;:FFT:PEAK? 1", "FLAT;1000,(2\\.9[2-9]|3\\.0|3\\.1[01])[0-9]*", 0},
      {":FFT:BIN?", "[0-9.e+]+,[0-9]+", 0},
      {":FFT:WIND TRIANGLE", "", ERR_ILLEGAL_PARAMETER},
      {":FFT:SOUR CHAN5", "", ERR_DATA_OUT_OF_RANGE},
      {":MATH:OPER SUBT;SOUR1 CHAN1;SOUR2 CHAN1;:MATH:SOUR2?", "CHAN1", 0},
      {":MATH:OPER MULT;:MATH:UNIT?;:MATH:OPER?", "V\\^2;MULT", 0},
      {":MATH:SOUR3 CHAN1", "", ERR_HEADER_SUFFIX},
  };
  for (const Case& c : CASES) {
    Session session;
    std::string answer = Execute(scope, session, c.message);
    if (!answer.empty()) answer.pop_back();
    EXPECT_TRUE(std::regex_match(answer, std::regex(c.answer))) << c.message << " answered " << answer.substr(0, 80);
    std::string error = session.status.NextError();
    EXPECT_EQ(error.substr(0, error.find(',')), std::to_string(c.error)) << c.message << ": " << error;
  }
  // The math channel's volts: CH1 - CH1 is 0 at every sample; -2 x CH1 + 1 V
  // of the 2 V sine spans 1 V - 4 V to 1 V + 4 V.
  Session session;
  std::vector<double> zero = Numbers(Execute(scope, session, ":MATH:OPER SUBT;:MATH:DATA?"));
  ASSERT_FALSE(zero.empty());
  for (double v : zero) ASSERT_EQ(v, 0.0);
  std::vector<double> scaled = Numbers(Execute(scope, session, ":MATH:OPER SCAL;GAIN -2;OFFS 1;:MATH:DATA?"));
  ASSERT_EQ(scaled.size(), zero.size());
  auto [low, high] = std::minmax_element(scaled.begin(), scaled.end());
  EXPECT_NEAR(*low, 1 - 4, 0.2);
  EXPECT_NEAR(*high, 1 + 4, 0.2);
}

}  // namespace
}  // namespace kvserve
