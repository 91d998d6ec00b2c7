// Events, threads and their failure injection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/fault.h"
#include "platform/win32.h"

namespace {

using namespace kvplat;

TEST(Event, AutoResetReleasesOneWaitThenTimesOut) {
  HANDLE event = CreateEventA(nullptr, 0, 0, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT) << "auto-reset";
  CloseHandle(event);
}

TEST(Event, ManualResetStaysSignalled) {
  HANDLE event = CreateEventA(nullptr, 1, 1, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

DWORD SignalFromThread(void* parameter) {
  SetEvent(parameter);
  return 0;
}

TEST(Thread, RunsAndCanBeWaitedFor) {
  HANDLE event = CreateEventA(nullptr, 0, 0, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, SignalFromThread, event, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(event);
}

// The pattern of every vendor request: the waiter closes the event as soon
// as it wakes, while the signalling thread may still be inside SetEvent.
// A signaller that touches the event after releasing its lock shows here
// under ThreadSanitizer (and often AddressSanitizer).
TEST(Event, WaiterMayCloseTheEventAsSoonAsItWakes) {
  for (int round = 0; round < 200; ++round) {
    HANDLE event = CreateEventA(nullptr, 0, 0, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, SignalFromThread, event, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    CloseHandle(event);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
}

TEST(Fault, InjectedFailuresAreCountedDown) {
  fault::FailNextEvents(1);
  fault::FailNextThreads(1);
  EXPECT_EQ(CreateEventA(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, SignalFromThread, nullptr, 0, nullptr), nullptr);
  HANDLE event = CreateEventA(nullptr, 0, 0, nullptr);
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

TEST(ModuleFileName, NamesTheRunningProgramAndTruncates) {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string(path).find("platform_tests"), std::string::npos);
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(std::strlen(small), 4u);
}

}  // namespace
