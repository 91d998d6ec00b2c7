// The kvsim command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/options.h"

namespace {

using kvsim::ParseOptions;
using kvsim::Shape;
using kvsim::SimOptions;

SimOptions Parse(const std::vector<std::string>& args) {
  SimOptions options;
  std::string error;
  EXPECT_TRUE(ParseOptions(args, &options, &error)) << error;
  return options;
}

TEST(Options, DefaultsNeedNoArguments) {
  SimOptions options = Parse({});
  EXPECT_EQ(options.index, 0u);
  EXPECT_EQ(options.port, 5000);
  EXPECT_EQ(options.line_rate, 100e6);
  EXPECT_TRUE(options.directory.empty());
  EXPECT_EQ(options.signals[0].shape, Shape::SINE);
  EXPECT_EQ(options.signals[3].shape, Shape::DDS);
  EXPECT_EQ(options.faults.refuse_opens_after, -1);
}

TEST(Options, ValuesReachTheirFields) {
  SimOptions o = Parse({"--index", "12", "--dir=/tmp/x", "--port", "0", "--seed", "99", "--ch1",
                        "square:10k:0.5", "--ch3", "noise", "--ch4=sine:1M", "--full-speed", "--flash",
                        "f.bin", "--serial", "AB123456", "--blank-info", "--line-rate", "1G",
                        "--drop-rate", "0.25", "--dup-rate", "0.125", "--reorder-rate", "0.5", "--reply-delay", "1.5",
                        "--refuse-opens-after", "4",
                        "--flash-write-delay", "15000"});
  EXPECT_EQ(o.index, 12u);
  EXPECT_EQ(o.directory, "/tmp/x");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.signals[0].shape, Shape::SQUARE);
  EXPECT_EQ(o.signals[0].frequency, 10e3);
  EXPECT_EQ(o.signals[0].amplitude, 0.5);
  EXPECT_EQ(o.signals[2].shape, Shape::NOISE);
  EXPECT_EQ(o.signals[2].amplitude, 1.5) << "unchanged parts keep their defaults";
  EXPECT_EQ(o.signals[3].shape, Shape::SINE);
  EXPECT_EQ(o.signals[3].frequency, 1e6);
  EXPECT_TRUE(o.full_speed);
  EXPECT_EQ(o.flash_file, "f.bin");
  EXPECT_EQ(o.serial, "AB123456");
  EXPECT_TRUE(o.blank_info);
  EXPECT_EQ(o.line_rate, 1e9);
  EXPECT_EQ(o.faults.drop_rate, 0.25);
  EXPECT_EQ(o.faults.dup_rate, 0.125);
  EXPECT_EQ(o.faults.reorder_rate, 0.5);
  EXPECT_EQ(o.faults.reply_delay, std::chrono::microseconds(1500));
  EXPECT_EQ(o.faults.refuse_opens_after, 4);
  EXPECT_EQ(o.faults.flash_write_delay, std::chrono::microseconds(15000));
}

TEST(Options, BadArgumentsAreNamedInTheError) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"--colour"}, "--colour"},
      {{"--port"}, "--port"},
      {{"--port", "65536"}, "65536"},
      {{"--port", "12x"}, "12x"},
      {{"--index", "-1"}, "--index"},
      {{"--index", "1.5"}, "--index"},
      {{"--drop-rate", "1.5"}, "--drop-rate"},
      {{"--ch2", "sawtooth:100"}, "sawtooth"},
      {{"--ch2", "sine:fast"}, "--ch2"},
      {{"--serial", "123456789"}, "--serial"},
      {{"--full-speed=yes"}, "--full-speed"},
      {{"--line-rate", "10X"}, "10X"},
      {{"--reply-delay", "nan"}, "--reply-delay"},
      {{"--ch1", "sine:1k+dds"}, "--ch1"},
      {{"--ch1", "dds+noise"}, "--ch1"},
      {{"--ch1", "sine:1k+"}, "--ch1"},
  };
  for (const Case& c : cases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &options, &error)) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

// Shapes joined by '+' are summed; a '+' inside a number stays the number's.
TEST(Options, SummedShapes) {
  SimOptions o = Parse({"--ch1", "sine:1k:1+noise:0:0.1+dc:0:0.5", "--ch2", "sine:1e+3:2"});
  ASSERT_EQ(o.signals[0].added.size(), 2u);
  EXPECT_EQ(o.signals[0].shape, Shape::SINE);
  EXPECT_EQ(o.signals[0].frequency, 1e3);
  EXPECT_EQ(o.signals[0].added[0].shape, Shape::NOISE);
  EXPECT_EQ(o.signals[0].added[0].amplitude, 0.1);
  EXPECT_EQ(o.signals[0].added[1].shape, Shape::DC);
  EXPECT_EQ(o.signals[0].added[1].amplitude, 0.5);
  EXPECT_TRUE(o.signals[1].added.empty());
  EXPECT_EQ(o.signals[1].frequency, 1e3);
}

TEST(Options, HelpListsEveryOptionWithTheSignalSyntax) {
  std::string help = kvsim::HelpText();
  for (const char* name : {"--index", "--dir", "--port", "--seed", "--ch1", "--ch4", "--full-speed", "--flash",
                           "--serial", "--blank-info", "--line-rate", "--drop-rate", "--dup-rate",
                           "--reorder-rate", "--reply-delay",
                           "--refuse-opens-after", "--flash-write-delay", "--help"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_NE(help.find("SHAPE[:FREQUENCY_HZ[:AMPLITUDE_V]]"), std::string::npos);
}

}  // namespace
