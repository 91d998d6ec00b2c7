#include "serve/onc_rpc.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kvserve {

namespace {

constexpr uint32_t LAST_FRAGMENT = 0x80000000u;
// Room for the reply header and a result's fixed part.
constexpr size_t REPLY_HEADER_ROOM = 1024;

bool RecvAll(const Connection& connection, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    if (!connection.WaitReadable()) return false;
    ssize_t n = recv(connection.fd, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One record: fragments until the one marked last, at most RPC_RECORD_MAX.
bool ReadRecord(const Connection& connection, std::string* record) {
  record->clear();
  for (;;) {
    uint8_t mark[4];
    if (!RecvAll(connection, reinterpret_cast<char*>(mark), sizeof mark)) return false;
    uint32_t word = uint32_t{mark[0]} << 24 | uint32_t{mark[1]} << 16 | uint32_t{mark[2]} << 8 | mark[3];
    size_t length = word & ~LAST_FRAGMENT;
    if (record->size() + length > RPC_RECORD_MAX) {
      Log("client " + connection.peer + ": RPC record over " + std::to_string(RPC_RECORD_MAX) + " bytes: closed");
      return false;
    }
    size_t at = record->size();
    record->resize(at + length);
    if (!RecvAll(connection, record->data() + at, length)) return false;
    if (word & LAST_FRAGMENT) return true;
  }
}

// One record: its mark, the encoded reply, the tail and its padding.
bool SendRecord(int fd, const RpcOutput& reply) {
  static const char PADDING[4] = {};
  size_t pad = (4 - reply.tail.size() % 4) % 4;
  size_t size = reply.head.size() + reply.tail.size() + pad;
  uint32_t word = htonl(LAST_FRAGMENT | static_cast<uint32_t>(size));
  std::string head(reinterpret_cast<const char*>(&word), sizeof word);
  head += reply.head;
  return SendAll(fd, head.data(), head.size()) && SendAll(fd, reply.tail.data(), reply.tail.size()) &&
         SendAll(fd, PADDING, pad);
}

std::string EncodeReply(const rpc_msg& header, size_t room) {
  std::string bytes(room, '\0');
  XDR xdr;
  xdrmem_create(&xdr, bytes.data(), static_cast<u_int>(bytes.size()), XDR_ENCODE);
  bool ok = xdr_replymsg(&xdr, const_cast<rpc_msg*>(&header));
  size_t used = xdr_getpos(&xdr);
  xdr_destroy(&xdr);
  if (!ok) return "";
  bytes.resize(used);
  return bytes;
}

std::string AcceptedReply(uint32_t xid, const RpcReply& reply) {
  rpc_msg header{};
  header.rm_xid = xid;
  header.rm_direction = REPLY;
  header.rm_reply.rp_stat = MSG_ACCEPTED;
  header.rm_reply.rp_acpt.ar_verf = _null_auth;
  header.rm_reply.rp_acpt.ar_stat = reply.status;
  if (reply.status == SUCCESS) {
    header.rm_reply.rp_acpt.ar_results.where = reinterpret_cast<caddr_t>(const_cast<void*>(reply.result));
    header.rm_reply.rp_acpt.ar_results.proc = reply.encode;
  } else if (reply.status == PROG_MISMATCH) {
    header.rm_reply.rp_acpt.ar_vers.low = reply.low_version;
    header.rm_reply.rp_acpt.ar_vers.high = reply.high_version;
  }
  return EncodeReply(header, REPLY_HEADER_ROOM);
}

// RPC version 2 is the only one; another is refused with the range served.
std::string RpcMismatch(uint32_t xid) {
  rpc_msg header{};
  header.rm_xid = xid;
  header.rm_direction = REPLY;
  header.rm_reply.rp_stat = MSG_DENIED;
  header.rm_reply.rp_rjct.rj_stat = RPC_MISMATCH;
  header.rm_reply.rp_rjct.rj_vers.low = RPC_MSG_VERSION;
  header.rm_reply.rp_rjct.rj_vers.high = RPC_MSG_VERSION;
  return EncodeReply(header, REPLY_HEADER_ROOM);
}

// The word at `index` of a record, 0 past its end.
uint32_t Word(const std::string& record, size_t index) {
  if (record.size() < 4 * (index + 1)) return 0;
  uint32_t word;
  std::memcpy(&word, record.data() + 4 * index, sizeof word);
  return ntohl(word);
}

}  // namespace

RpcOutput HandleRpcRecord(const std::string& record, const RpcDispatch& dispatch) {
  // A call of another RPC version is refused before its header is decoded
  // (its layout may differ past the version).
  constexpr size_t XID = 0, DIRECTION = 1, RPC_VERSION = 2;
  if (record.size() >= 12 && Word(record, DIRECTION) == CALL && Word(record, RPC_VERSION) != RPC_MSG_VERSION)
    return {RpcMismatch(Word(record, XID)), {}, nullptr};
  std::vector<char> bytes(record.begin(), record.end());
  XDR xdr;
  xdrmem_create(&xdr, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
  // The credentials' bodies land here rather than in memory XDR allocates.
  char auth_area[2 * MAX_AUTH_BYTES];
  rpc_msg call{};
  call.rm_call.cb_cred.oa_base = auth_area;
  call.rm_call.cb_verf.oa_base = auth_area + MAX_AUTH_BYTES;
  RpcOutput reply;
  if (!xdr_callmsg(&xdr, &call) || call.rm_direction != CALL) {
    xdr_destroy(&xdr);
    return reply;
  }
  RpcCall decoded{static_cast<uint32_t>(call.rm_xid), static_cast<uint32_t>(call.rm_call.cb_prog),
                  static_cast<uint32_t>(call.rm_call.cb_vers), static_cast<uint32_t>(call.rm_call.cb_proc), &xdr};
  if (std::optional<RpcReply> answer = dispatch(decoded)) {
    reply.head = AcceptedReply(decoded.xid, *answer);
    if (!reply.head.empty()) {
      reply.tail = answer->tail;
      reply.keep = std::move(answer->keep);
    }
  }
  xdr_destroy(&xdr);
  return reply;
}

bool DecodeArgs(const RpcCall& call, xdrproc_t decode, void* args) {
  return decode(call.args, args);
}

void ServeRpcConnection(const Connection& connection, const RpcDispatch& dispatch) {
  std::string record;
  while (ReadRecord(connection, &record)) {
    RpcOutput reply = HandleRpcRecord(record, dispatch);
    if (!reply.empty() && !SendRecord(connection.fd, reply)) return;
  }
}

}  // namespace kvserve
