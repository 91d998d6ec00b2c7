// ONC RPC as the server speaks it, over libtirpc's XDR: calls decoded from
// one record (a TCP record's fragments joined, or one UDP datagram), replies
// encoded for them, and a TCP connection served call by call. Programs
// answer through a dispatcher; bad input gets RPC's own error replies
// (GARBAGE_ARGS, PROC_UNAVAIL, PROG_UNAVAIL, PROG_MISMATCH, RPC_MISMATCH).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
  size_t result_size_hint = 0;  // bytes of variable data in the result
  uint32_t low_version = 0, high_version = 0;
};

// Answers one call; std::nullopt sends no reply at all (a broadcast
// nobody here serves).
using RpcDispatch = std::function<std::optional<RpcReply>(const RpcCall& call)>;

// Decodes `record` and dispatches it; the reply's bytes (without record
// marking), or "" when none is sent. A record that is no call is dropped.
std::string HandleRpcRecord(const std::string& record, const RpcDispatch& dispatch);

// Decodes the call's arguments into `args`; false for garbage. What it
// allocates is freed with xdr_free(decode, args).
bool DecodeArgs(const RpcCall& call, xdrproc_t decode, void* args);

// Reads calls from a TCP connection and writes their replies until the
// peer closes, goes silent past the idle time-out or sends a bad record.
void ServeRpcConnection(const Connection& connection, const RpcDispatch& dispatch);

}  // namespace kvserve
