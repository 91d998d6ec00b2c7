// ONC RPC as the server speaks it, over libtirpc's XDR: calls decoded from
// one record (a TCP record's fragments joined, or one UDP datagram), replies
// encoded for them, and a TCP connection served call by call. Programs
// answer through a dispatcher; bad input gets RPC's own error replies
// (GARBAGE_ARGS, PROC_UNAVAIL, PROG_UNAVAIL, PROG_MISMATCH, RPC_MISMATCH).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/listener.h"

namespace kvserve {

// Largest call record taken on TCP; a longer one closes the connection.
constexpr size_t RPC_RECORD_MAX = 1 << 20;

// An XDR routine as libtirpc's untyped xdrproc_t.
template <typename Routine>
xdrproc_t Xdr(Routine* routine) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// A decoded call header, with the stream positioned at its arguments.
struct RpcCall {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
  XDR* args = nullptr;
};

// The reply to a call: the result encoded by `encode`, or an accept status
// other than SUCCESS (with the versions served for PROG_MISMATCH).
struct RpcReply {
  accept_stat status = SUCCESS;
  xdrproc_t encode = nullptr;
  const void* result = nullptr;
  uint32_t low_version = 0, high_version = 0;
  // Bytes sent as they are after the encoded result (padded to a multiple
  // of four): the body of a large opaque whose length `encode` wrote, so
  // it is not copied into the encoding. `keep` holds what they live in
  // until they are sent.
  std::string_view tail;
  std::shared_ptr<void> keep;
};

// A successful reply whose result `encode` writes.
inline RpcReply Success(xdrproc_t encode, const void* result) {
  RpcReply reply;
  reply.encode = encode;
  reply.result = result;
  return reply;
}

// A reply on its way: the encoded bytes, then the tail.
struct RpcOutput {
  std::string head;
  std::string_view tail;
  std::shared_ptr<void> keep;
  bool empty() const { return head.empty(); }
};

// Answers one call; std::nullopt sends no reply at all (a broadcast
// nobody here serves).
using RpcDispatch = std::function<std::optional<RpcReply>(const RpcCall& call)>;

// Decodes `record` and dispatches it; the reply (without record marking),
// empty when none is sent. A record that is no call is dropped.
RpcOutput HandleRpcRecord(const std::string& record, const RpcDispatch& dispatch);

// Decodes the call's arguments into `args`; false for garbage. What it
// allocates is freed with xdr_free(decode, args).
bool DecodeArgs(const RpcCall& call, xdrproc_t decode, void* args);

// Reads calls from a TCP connection and writes their replies until the
// peer closes, goes silent past the idle time-out or sends a bad record.
void ServeRpcConnection(const Connection& connection, const RpcDispatch& dispatch);

}  // namespace kvserve
