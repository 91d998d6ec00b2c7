#include "serve/scpi_status.h"

#include <gtest/gtest.h>

#include <string>

namespace kvserve {
namespace {

TEST(ScpiStatus, ErrorsComeOutOldestFirstThenNoError) {
  Status status;
  status.Error(ERR_UNDEFINED_HEADER, ":FOO");
  status.Error(ERR_DATA_OUT_OF_RANGE);
  EXPECT_EQ(status.ErrorCount(), 2u);
  EXPECT_EQ(status.NextError(), "-113,\"Undefined header;:FOO\"");
  EXPECT_EQ(status.NextError(), "-222,\"Data out of range\"");
  EXPECT_EQ(status.NextError(), "0,\"No error\"");
  EXPECT_EQ(status.NextError(), "0,\"No error\"");
}

TEST(ScpiStatus, QuotesInADetailAreDoubled) {
  EXPECT_EQ(FormatError(ERR_UNDEFINED_HEADER, "say \"hi\""),
            "-113,\"Undefined header;say \"\"hi\"\"\"");
  EXPECT_STREQ(ScpiErrorText(12345), "Unknown error");
}

TEST(ScpiStatus, AFullQueueEndsInOverflowAndKeepsTheOldest) {
  Status status;
  for (int i = 0; i < 25; ++i) status.Error(ERR_DATA_OUT_OF_RANGE, std::to_string(i));
  EXPECT_EQ(status.ErrorCount(), ERROR_QUEUE_CAPACITY);
  EXPECT_EQ(status.NextError(), "-222,\"Data out of range;0\"");
  for (size_t i = 1; i + 1 < ERROR_QUEUE_CAPACITY; ++i) status.NextError();
  EXPECT_EQ(status.NextError(), "-350,\"Queue overflow\"");
  EXPECT_EQ(status.ErrorCount(), 0u);
}

TEST(ScpiStatus, EachErrorClassSetsItsEventBit) {
  struct Case {
    int code;
    uint8_t bit;
  };
  for (const Case& c : {Case{ERR_SYNTAX, ESR_CME}, Case{ERR_DATA_OUT_OF_RANGE, ESR_EXE},
                        Case{ERR_INPUT_OVERRUN, ESR_DDE}, Case{-410, ESR_QYE}}) {
    Status status;
    status.ReadEsr();  // power-on bit out of the way
    status.Error(c.code);
    EXPECT_EQ(status.ReadEsr(), c.bit) << c.code;
    EXPECT_EQ(status.ReadEsr(), 0) << "reading clears it";
  }
}

TEST(ScpiStatus, StatusByteSummarisesQueueEventsAndMessage) {
  Status status;
  EXPECT_EQ(status.ReadEsr(), ESR_PON);
  EXPECT_EQ(status.Stb(false), 0);
  EXPECT_EQ(status.Stb(true), STB_MAV);

  status.SetEse(ESR_OPC);
  status.OperationComplete();
  EXPECT_EQ(status.Stb(false), STB_ESB);
  status.SetSre(STB_ESB | STB_MSS);
  EXPECT_EQ(status.sre(), STB_ESB) << "bit 6 of *SRE is not settable";
  EXPECT_EQ(status.Stb(false), STB_ESB | STB_MSS);

  status.Error(ERR_EXECUTION);
  EXPECT_EQ(status.Stb(false) & STB_EAV, STB_EAV);
  status.Clear();
  EXPECT_EQ(status.Stb(false), 0) << "*CLS empties the queue and the event register";
  EXPECT_EQ(status.ese(), ESR_OPC) << "*CLS leaves the enable mask";
}

}  // namespace
}  // namespace kvserve
