// kvview's command line, read with no application object and no display:
// what each option opens, the help, and the arguments refused.
#include "view/command_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace kvview {
namespace {

// The program's name goes in front because the parser expects a full argument list, as main
// receives it. The list is taken by value, so the caller's stays as it was.
CommandLine Parse(QStringList arguments, StartOptions* out, QString* text) {
  arguments.prepend("kvview");
  return ParseCommandLine(arguments, out, text);
}

TEST(CommandLine, OptionsOpenTheWindowAsAsked) {
  // Guards the test itself: if an application already existed, the parses below could not show
  // that none is needed.
  ASSERT_EQ(QCoreApplication::instance(), nullptr) << "read before any application exists";
  StartOptions out;
  QString text;
  // Channels are counted from 1 on the command line and from 0 in the options: CH1,CH3 becomes 0
  // and 2, CH2*CH4 becomes 1 and 3.
  ASSERT_EQ(Parse({"--zoom", "0.45:0.55", "--xy", "CH1,CH3", "--setup", "bench.ini", "--math", "CH2*CH4",
                   "--spectrum", "math", "--reference", "saved.csv", "lan:host:5000"},
                  &out, &text),
            CommandLine::RUN)
      << text.toStdString();
  EXPECT_EQ(out.address, "lan:host:5000");
  ASSERT_TRUE(out.zoom);
  // The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(*out.zoom, (Zoom{0.45, 0.55}));
  ASSERT_TRUE(out.xy);
  EXPECT_EQ(*out.xy, (XyView{true, 0, 2}));
  EXPECT_EQ(out.setup, "bench.ini");
  ASSERT_TRUE(out.math);
  EXPECT_EQ(out.math->math_op, KV_MATH_MULTIPLY);
  EXPECT_EQ(out.math->math_a, 1);
  EXPECT_EQ(out.math->math_b, 3);
  EXPECT_EQ(out.spectrum, MATH_SOURCE);
  EXPECT_EQ(out.reference, "saved.csv");
  // A fresh StartOptions, so the math source found above cannot linger; lower-case ch3 must give
  // index 2.
  StartOptions channel;
  ASSERT_EQ(Parse({"--spectrum", "ch3"}, &channel, &text), CommandLine::RUN);
  EXPECT_EQ(channel.spectrum, 2);

  StartOptions plain;
  ASSERT_EQ(Parse({}, &plain, &text), CommandLine::RUN);
  EXPECT_TRUE(plain.address.empty());
  EXPECT_FALSE(plain.zoom || plain.xy || !plain.setup.isEmpty() || plain.math || plain.spectrum ||
               !plain.reference.isEmpty())
      << "nothing asked, nothing set";
}

TEST(CommandLine, HelpAndVersionAreTextsToPrint) {
  for (const char* option : {"--help", "-h", "--help-all"}) {
    StartOptions out;
    QString text;
    ASSERT_EQ(Parse({option}, &out, &text), CommandLine::DONE) << option;
    EXPECT_TRUE(text.startsWith("Usage: kvview")) << text.toStdString();
    for (const char* named : {"--zoom", "--xy", "--setup", "--math", "--spectrum", "--reference", "ADDRESS"}) {
      EXPECT_TRUE(text.contains(named)) << option << " names " << named;
    }
  }
  StartOptions out;
  QString text;
  ASSERT_EQ(Parse({"--version"}, &out, &text), CommandLine::DONE);
  // Only the name and the space are compared, so a new version number does not break the test.
  EXPECT_TRUE(text.startsWith("kvview ")) << text.toStdString();
}

TEST(CommandLine, WrongArgumentsAreRefusedByName) {
  struct Case {
    QStringList arguments;
    // Text the message must contain. A value that was refused is quoted with its option; an
    // unknown option or one lacking its value is matched by name without the dashes.
    const char* named;
  } cases[] = {{{"--zoom", "0.6:0.5"}, "--zoom 0.6:0.5"}, {{"--zoom"}, "zoom"},
               {{"--xy", "CH1,CH1"}, "--xy CH1,CH1"},  {{"--xy", "CH5,CH1"}, "--xy CH5,CH1"},
               {{"--xy", "1-2"}, "--xy 1-2"},           {{"--frobnicate"}, "frobnicate"},
               {{"usb:0", "usb:1"}, "one address"},    {{"--math", "CH1/CH2"}, "--math CH1/CH2"},
               {{"--spectrum", "CH9"}, "--spectrum CH9"}};
  for (const Case& c : cases) {
    StartOptions out;
    QString text;
    EXPECT_EQ(Parse(c.arguments, &out, &text), CommandLine::USAGE) << c.named;
    EXPECT_TRUE(text.contains(c.named)) << text.toStdString();
  }
}

TEST(CommandLine, XyTakesChannelsWithOrWithoutTheirPrefix) {
  // The order given is kept: "ch4,CH2" yields 3 and then 1. CH0 is refused since numbering starts
  // at 1, and a single channel makes no pair.
  EXPECT_EQ(ParseXy("2,4"), (XyView{true, 1, 3}));
  EXPECT_EQ(ParseXy("ch4,CH2"), (XyView{true, 3, 1}));
  EXPECT_FALSE(ParseXy("CH0,CH1"));
  EXPECT_FALSE(ParseXy("CH1"));
}

}  // namespace
}  // namespace kvview
