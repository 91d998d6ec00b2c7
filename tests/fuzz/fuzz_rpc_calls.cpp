// What a VXI-11 or portmapper client sends: one ONC RPC record of any
// bytes, answered by the portmapper and by a VXI-11 core channel serving no
// instrument (so every link procedure meets an unknown or refused link).
// A reply, when one is sent, is an accepted or denied reply to that call.
#include <string>

#include "serve/portmapper.h"
#include "serve/vxi11_server.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

uint32_t Word(const std::string& bytes, size_t index) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word = word << 8 | static_cast<uint8_t>(bytes[4 * index + i]);
  return word;
}

// xid as the call's, direction REPLY, at least a status.
void CheckReply(const std::string& call, const kvserve::RpcOutput& reply) {
  if (reply.empty()) return;
  FUZZ_CHECK(reply.head.size() >= 12 && reply.head.size() % 4 == 0);
  FUZZ_CHECK(Word(reply.head, 0) == Word(call, 0));
  FUZZ_CHECK(Word(reply.head, 1) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string record(reinterpret_cast<const char*>(data), size);
  static kvserve::Vxi11Server core({}, kvserve::ListenOptions{});
  static kvserve::Portmapper portmapper(kvserve::ListenOptions{}, 1024);
  CheckReply(record, core.HandleCoreRecord(record));
  kvserve::Portmapper::Results results;
  CheckReply(record, kvserve::HandleRpcRecord(record, [&](const kvserve::RpcCall& call) {
               return portmapper.Dispatch(call, &results);
             }));
  return 0;
}
