// Every layer status through the real server and back: a tcp: client asks
// the server, whose layer reaches a scripted instrument (itself a tcp:
// peer) that fails the command with that status's error. The client must
// get back the status the server's layer saw.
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
