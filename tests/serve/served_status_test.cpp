// The served protocol end to end. Every layer status through the real
// server and back: a tcp: client asks the server, whose layer reaches a
// scripted instrument (itself a tcp: peer) that fails the command with that
// status's error; the client must get back the status the server's layer
// saw. And what the layer does with a tcp: link's records.
#include <gtest/gtest.h>

#include <atomic>

#include "common/served_protocol.h"
#include "serve/scope.h"
#include "serve/scpi_status.h"
#include "tests/serve/served_peer.h"

namespace {

using servetest::Handle;

TEST(ServedStatus, EachStatusComesBackAsItself) {
  std::atomic<int> failing{KV_OK};
  // The instrument behind the server fails :OUTP with `failing`'s SCPI error.
  servetest::ScriptedPeer instrument([&](const std::string& line) {
    if (line.find(":OUTP") == std::string::npos) return servetest::HelloAnswer(line);
    int code = kv::ScpiErrorOfStatus(failing.load());
    return kvserve::FormatError(code, code == 0 ? "" : "scripted failure") + "\n";
  });
  Handle upstream = servetest::Open("tcp:127.0.0.1:" + std::to_string(instrument.port()));
  ASSERT_TRUE(upstream);
  kvserve::Scope scope(upstream.release());
  servetest::RunningServer server(scope);
  Handle client = servetest::Open(server.address());
  ASSERT_TRUE(client);

  struct Case {
    int status;
    int back;  // what the client reads
  };
  const Case CASES[] = {
      {KV_OK, KV_OK},
      {KV_ERR_ARGUMENT, KV_ERR_ARGUMENT},
      {KV_ERR_RANGE, KV_ERR_RANGE},
      {KV_ERR_NOT_FOUND, KV_ERR_GONE},  // behind a server, not found is gone
      {KV_ERR_BUSY, KV_ERR_BUSY},
      {KV_ERR_GONE, KV_ERR_GONE},
      {KV_ERR_REFUSED, KV_ERR_REFUSED},
      {KV_ERR_TIMEOUT, KV_ERR_TIMEOUT},
      {KV_ERR_DATA, KV_ERR_DATA},
      {KV_ERR_NO_MEMORY, KV_ERR_NO_MEMORY},
      {KV_ERR_IO, KV_ERR_IO},
      {KV_ERR_UNSUPPORTED, KV_ERR_UNSUPPORTED},
      {KV_ERR_ABORTED, KV_ERR_ABORTED},
      {KV_ERR_BUFFER, KV_ERR_BUFFER},
      {KV_ERR_PROTOCOL, KV_ERR_PROTOCOL},
  };
  for (const Case& c : CASES) {
    failing = c.status;
    EXPECT_EQ(kv_dds_output(client.get(), 0), c.back) << kv_strerror(c.status);
    if (c.status != KV_OK) {
      EXPECT_NE(std::string(kv_last_error(client.get())).find("scripted failure"), std::string::npos)
          << kv_strerror(c.status) << ": the detail travels too";
    }
  }
}

// A tcp: link does not lose data on the way: a record that comes back short
// is read again only as often as kv_open_options.retries says, not the
// many times a lossy link's record is.
TEST(ServedStatus, AShortServedRecordIsReadAgainOnlyTheRetriesAsked) {
  std::atomic<int> reads{0};
  servetest::ScriptedPeer instrument([&](const std::string& line) -> std::string {
    if (line.find("DATA?") != std::string::npos) {
      ++reads;
      return "#12ab;0,\"No error\"\n";  // two samples where more were asked for
    }
    if (line.find(":TRIG:STAT?") != std::string::npos) return "TD;0,\"No error\"\n";
    if (line.find("?;") != std::string::npos) return servetest::HelloAnswer(line);
    return "0,\"No error\"\n";
  });
  kv_open_options options{};
  options.size = sizeof options;
  kv_open_options_init(&options);
  options.retries = 2;
  kv_instrument* h = nullptr;
  std::string address = "tcp:127.0.0.1:" + std::to_string(instrument.port());
  ASSERT_EQ(kv_open_with(address.c_str(), &options, &h), KV_OK) << kv_last_error(nullptr);
  Handle served(h);
  kv_record* record = nullptr;
  EXPECT_EQ(kv_capture(served.get(), &record), KV_ERR_DATA);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(reads.load(), 3) << "the first readout and two more";
}

TEST(ServedStatus, CodesNotInTheTableReadAsTheirClass) {
  struct Case {
    int code;
    int status;
  };
  for (const Case& c : {Case{kvserve::ERR_UNDEFINED_HEADER, KV_ERR_PROTOCOL},
                        Case{kvserve::ERR_SYNTAX, KV_ERR_PROTOCOL},
                        Case{kvserve::ERR_QUEUE_OVERFLOW, KV_ERR_REFUSED}, Case{-999, KV_ERR_REFUSED}}) {
    EXPECT_EQ(kv::StatusOfScpiError(c.code), c.status) << c.code;
  }
  EXPECT_EQ(kv::ScpiErrorOfStatus(999), kvserve::ERR_HARDWARE);
}

}  // namespace
