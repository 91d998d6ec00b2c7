#include "serve/vxi11_server.h"

#include <cctype>
#include <cstring>

#include "serve/vxi11_rpc.h"

namespace kvserve {

namespace {

// VXI-11 error codes.
constexpr long NO_ERROR = 0;
constexpr long DEVICE_NOT_ACCESSIBLE = 3;
constexpr long INVALID_LINK = 4;
constexpr long PARAMETER_ERROR = 5;
constexpr long NOT_SUPPORTED = 8;
constexpr long OUT_OF_RESOURCES = 9;
constexpr long DEVICE_LOCKED = 11;
constexpr long NO_LOCK_HELD = 12;
constexpr long IO_TIMEOUT = 15;

// Operation flags.
constexpr long FLAG_WAITLOCK = 1;
constexpr long FLAG_END = 8;
constexpr long FLAG_TERMCHRSET = 0x80;

// Core channel procedures.
enum CoreProcedure : uint32_t {
  NULL_PROC = 0,
  CREATE_LINK = 10,
  DEVICE_WRITE = 11,
  DEVICE_READ = 12,
  DEVICE_READSTB = 13,
  DEVICE_TRIGGER = 14,
  DEVICE_CLEAR = 15,
  DEVICE_REMOTE = 16,
  DEVICE_LOCAL = 17,
  DEVICE_LOCK = 18,
  DEVICE_UNLOCK = 19,
  DEVICE_ENABLE_SRQ = 20,
  DEVICE_DOCMD = 22,
  DESTROY_LINK = 23,
  CREATE_INTR_CHAN = 25,
  DESTROY_INTR_CHAN = 26,
};
constexpr uint32_t DEVICE_ABORT = 1;

// Procedures of the GPIB world a LAN instrument has no use for.
constexpr uint32_t UNSUPPORTED[] = {DEVICE_REMOTE, DEVICE_LOCAL, DEVICE_ENABLE_SRQ, DEVICE_DOCMD,
                                    CREATE_INTR_CHAN, DESTROY_INTR_CHAN};

// "inst0", "INST12": the instrument's index; false for another name.
bool ParseDeviceName(const char* name, size_t* index) {
  if (strncasecmp(name, "inst", 4) != 0 || !name[4] || std::strlen(name) > 8) return false;
  size_t n = 0;
  for (const char* p = name + 4; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    n = n * 10 + static_cast<size_t>(*p - '0');
  }
  *index = n;
  return true;
}

// device_read's result up to its data's length word; the data follow as
// the reply's tail.
bool_t EncodeReadHead(XDR* xdr, Device_ReadResp* result) {
  return xdr_long(xdr, &result->error) && xdr_long(xdr, &result->reason) && xdr_u_int(xdr, &result->data.data_len);
}

// A link held, one procedure at a time, until its reply's tail is sent.
struct HeldLink {
  std::shared_ptr<Vxi11Link> link;
  std::unique_lock<std::mutex> busy;
};

RpcReply Refused(accept_stat status) {
  RpcReply reply;
  reply.status = status;
  reply.low_version = reply.high_version = VXI11_VERSION;
  return reply;
}

// The procedures of one core channel connection; the results live here
// until their reply is encoded, and the links it opened end with it.
class CoreCalls {
 public:
  explicit CoreCalls(Vxi11Server& server) : server_(server) {}
  ~CoreCalls() {
    for (long id : owned_) server_.Destroy(id);
  }

  std::optional<RpcReply> Dispatch(const RpcCall& call) {
    if (call.program != VXI11_CORE_PROGRAM) return Refused(PROG_UNAVAIL);
    if (call.version != VXI11_VERSION) return Refused(PROG_MISMATCH);
    for (uint32_t p : UNSUPPORTED)
      if (call.procedure == p) return Fail(NOT_SUPPORTED);
    switch (call.procedure) {
      case NULL_PROC: return Success(Xdr(xdr_void), nullptr);
      case CREATE_LINK: return CreateLink(call);
      case DEVICE_WRITE: return Write(call);
      case DEVICE_READ: return Read(call);
      case DEVICE_READSTB: return ReadStb(call);
      case DEVICE_TRIGGER: return Generic(call, [](Vxi11Link& link) { link.Write(":TRIGger:FORCe", 14, true); });
      case DEVICE_CLEAR: return Generic(call, [](Vxi11Link& link) { link.Clear(); });
      case DEVICE_LOCK: return Lock(call);
      case DEVICE_UNLOCK: return Unlock(call);
      case DESTROY_LINK: return DestroyLink(call);
      default: return Refused(PROC_UNAVAIL);
    }
  }

 private:
  template <typename Args>
  bool Decode(const RpcCall& call, xdrproc_t decode, Args* args) {
    std::memset(args, 0, sizeof *args);
    if (DecodeArgs(call, decode, args)) return true;
    xdr_free(decode, reinterpret_cast<char*>(args));
    return false;
  }

  RpcReply Fail(long error) {
    error_.error = error;
    return Success(Xdr(xdr_Device_Error), &error_);
  }

  // The link of `id` when it exists and no other link holds its
  // instrument's lock (waited for with the waitlock flag).
  long Reach(long id, long flags, uint32_t lock_timeout, std::shared_ptr<Vxi11Link>* link) {
    *link = server_.Find(id);
    if (!*link) return INVALID_LINK;
    uint32_t wait = (flags & FLAG_WAITLOCK) ? lock_timeout : 0;
    return server_.lock_of(**link).Free(id, wait) ? NO_ERROR : DEVICE_LOCKED;
  }

  // Runs `body` on the link of `id`, one procedure at a time, where Reach
  // lets it; the error.
  template <typename Body>
  long OnLink(long id, long flags, unsigned long lock_timeout, Body body) {
    std::shared_ptr<Vxi11Link> link;
    long error = Reach(id, flags, static_cast<uint32_t>(lock_timeout), &link);
    if (error == NO_ERROR) {
      std::lock_guard<std::mutex> busy(link->busy);
      body(*link);
    }
    return error;
  }

  RpcReply CreateLink(const RpcCall& call) {
    Create_LinkParms args;
    if (!Decode(call, Xdr(xdr_Create_LinkParms), &args)) return Refused(GARBAGE_ARGS);
    create_ = Create_LinkResp{};
    create_.abortPort = server_.abort_port();
    create_.maxRecvSize = 65536;
    size_t index = 0;
    if (!args.device || !ParseDeviceName(args.device, &index) || index >= server_.instruments()) {
      create_.error = DEVICE_NOT_ACCESSIBLE;
    } else if (std::shared_ptr<Vxi11Link> link = server_.Open(index)) {
      if (args.lockDevice && !server_.lock_of(*link).Acquire(link->id, static_cast<uint32_t>(args.lock_timeout))) {
        server_.Destroy(link->id);
        create_.error = DEVICE_LOCKED;
      } else {
        create_.lid = link->id;
        owned_.push_back(link->id);
      }
    } else {
      create_.error = OUT_OF_RESOURCES;
    }
    xdr_free(Xdr(xdr_Create_LinkParms), reinterpret_cast<char*>(&args));
    return Success(Xdr(xdr_Create_LinkResp), &create_);
  }

  RpcReply Write(const RpcCall& call) {
    Device_WriteParms args;
    if (!Decode(call, Xdr(xdr_Device_WriteParms), &args)) return Refused(GARBAGE_ARGS);
    write_ = Device_WriteResp{};
    write_.error = OnLink(args.lid, args.flags, args.lock_timeout, [&](Vxi11Link& link) {
      link.Write(args.data.data_val, args.data.data_len, args.flags & FLAG_END);
      write_.size = args.data.data_len;
    });
    xdr_free(Xdr(xdr_Device_WriteParms), reinterpret_cast<char*>(&args));
    return Success(Xdr(xdr_Device_WriteResp), &write_);
  }

  RpcReply Read(const RpcCall& call) {
    Device_ReadParms args;
    if (!Decode(call, Xdr(xdr_Device_ReadParms), &args)) return Refused(GARBAGE_ARGS);
    read_ = Device_ReadResp{};
    auto held = std::make_shared<HeldLink>();
    read_.error = Reach(args.lid, args.flags, static_cast<uint32_t>(args.lock_timeout), &held->link);
    std::string_view data;
    if (read_.error == NO_ERROR) {
      held->busy = std::unique_lock<std::mutex>(held->link->busy);
      int term = (args.flags & FLAG_TERMCHRSET) ? static_cast<unsigned char>(args.termChar) : -1;
      size_t count = std::min<size_t>(args.requestSize, READ_MAX);
      // Nothing to read: no answer will come (messages run as they are
      // written), so the read times out at once instead of after io_timeout.
      if (held->link->pending() == 0) read_.error = IO_TIMEOUT;
      else if (count == 0) read_.error = PARAMETER_ERROR;
      else data = held->link->Read(count, term, &read_.reason);
    }
    read_.data.data_len = static_cast<u_int>(data.size());
    RpcReply reply = Success(Xdr(EncodeReadHead), &read_);
    reply.tail = data;
    reply.keep = std::move(held);
    return reply;
  }

  RpcReply ReadStb(const RpcCall& call) {
    Device_GenericParms args;
    if (!Decode(call, Xdr(xdr_Device_GenericParms), &args)) return Refused(GARBAGE_ARGS);
    stb_ = Device_ReadStbResp{};
    stb_.error = OnLink(args.lid, args.flags, args.lock_timeout,
                        [&](Vxi11Link& link) { stb_.stb = link.StatusByte(); });
    return Success(Xdr(xdr_Device_ReadStbResp), &stb_);
  }

  template <typename Action>
  RpcReply Generic(const RpcCall& call, Action action) {
    Device_GenericParms args;
    if (!Decode(call, Xdr(xdr_Device_GenericParms), &args)) return Refused(GARBAGE_ARGS);
    return Fail(OnLink(args.lid, args.flags, args.lock_timeout, action));
  }

  RpcReply Lock(const RpcCall& call) {
    Device_LockParms args;
    if (!Decode(call, Xdr(xdr_Device_LockParms), &args)) return Refused(GARBAGE_ARGS);
    std::shared_ptr<Vxi11Link> link = server_.Find(args.lid);
    if (!link) return Fail(INVALID_LINK);
    uint32_t wait = (args.flags & FLAG_WAITLOCK) ? static_cast<uint32_t>(args.lock_timeout) : 0;
    return Fail(server_.lock_of(*link).Acquire(link->id, wait) ? NO_ERROR : DEVICE_LOCKED);
  }

  RpcReply Unlock(const RpcCall& call) {
    Device_Link id = 0;
    if (!Decode(call, Xdr(xdr_Device_Link), &id)) return Refused(GARBAGE_ARGS);
    std::shared_ptr<Vxi11Link> link = server_.Find(id);
    if (!link) return Fail(INVALID_LINK);
    return Fail(server_.lock_of(*link).Release(id) ? NO_ERROR : NO_LOCK_HELD);
  }

  RpcReply DestroyLink(const RpcCall& call) {
    Device_Link id = 0;
    if (!Decode(call, Xdr(xdr_Device_Link), &id)) return Refused(GARBAGE_ARGS);
    if (!server_.Destroy(id)) return Fail(INVALID_LINK);
    owned_.erase(std::remove(owned_.begin(), owned_.end(), id), owned_.end());
    return Fail(NO_ERROR);
  }

  Vxi11Server& server_;
  std::vector<long> owned_;
  Device_Error error_{};
  Create_LinkResp create_{};
  Device_WriteResp write_{};
  Device_ReadResp read_{};
  Device_ReadStbResp stb_{};
};

ListenOptions AbortOptions(ListenOptions options) {
  options.port = 0;
  return options;
}

}  // namespace

Vxi11Server::Vxi11Server(std::vector<Scope*> instruments, ListenOptions options)
    : instruments_(std::move(instruments)),
      core_("vxi-11", options, [this](const Connection& c) { ServeCore(c); }),
      abort_("vxi-11 abort", AbortOptions(options), [this](const Connection& c) { ServeAbort(c); }) {
  for (size_t i = 0; i < instruments_.size(); ++i) locks_.push_back(std::make_unique<DeviceLock>());
}

Vxi11Server::~Vxi11Server() { CloseAll(); }

bool Vxi11Server::Listen(std::string* why) { return core_.Listen(why) && abort_.Listen(why); }

void Vxi11Server::Run(int stop_fd) {
  std::thread abort_thread([this, stop_fd] { abort_.Run(stop_fd); });
  core_.Run(stop_fd);
  abort_thread.join();
}

void Vxi11Server::CloseAll() {
  core_.CloseAll();
  abort_.CloseAll();
}

std::shared_ptr<Vxi11Link> Vxi11Server::Find(long id) {
  std::lock_guard<std::mutex> lock(links_mutex_);
  auto found = links_.find(id);
  return found == links_.end() ? nullptr : found->second;
}

std::shared_ptr<Vxi11Link> Vxi11Server::Open(size_t instrument) {
  std::lock_guard<std::mutex> lock(links_mutex_);
  if (links_.size() >= LINKS_MAX) return nullptr;
  long id = next_link_++;
  auto link = std::make_shared<Vxi11Link>(id, instrument, *instruments_[instrument], answers_);
  links_[id] = link;
  return link;
}

bool Vxi11Server::Destroy(long id) {
  std::shared_ptr<Vxi11Link> link;
  {
    std::lock_guard<std::mutex> lock(links_mutex_);
    auto found = links_.find(id);
    if (found == links_.end()) return false;
    link = found->second;
    links_.erase(found);
  }
  locks_[link->instrument]->Release(id);
  return true;
}

RpcOutput Vxi11Server::HandleCoreRecord(const std::string& record) {
  CoreCalls calls(*this);
  RpcOutput output = HandleRpcRecord(record, [&calls](const RpcCall& call) { return calls.Dispatch(call); });
  // The tail lives in a link's answer; copied, since the calls' links end here.
  if (!output.tail.empty()) {
    output.head.append(output.tail.data(), output.tail.size());
    output.tail = {};
    output.keep.reset();
  }
  return output;
}

void Vxi11Server::ServeCore(const Connection& connection) {
  CoreCalls calls(*this);
  ServeRpcConnection(connection, [&calls](const RpcCall& call) { return calls.Dispatch(call); });
}

// device_abort ends what the link's instrument is waiting for (a capture
// waiting for its trigger), so a device_write or device_read held up by
// it returns.
void Vxi11Server::ServeAbort(const Connection& connection) {
  Device_Error result{};
  ServeRpcConnection(connection, [&](const RpcCall& call) -> std::optional<RpcReply> {
    if (call.program != VXI11_ABORT_PROGRAM) return Refused(PROG_UNAVAIL);
    if (call.version != VXI11_VERSION) return Refused(PROG_MISMATCH);
    if (call.procedure == NULL_PROC) return Success(Xdr(xdr_void), nullptr);
    if (call.procedure != DEVICE_ABORT) return Refused(PROC_UNAVAIL);
    Device_Link id = 0;
    if (!DecodeArgs(call, Xdr(xdr_Device_Link), &id)) return Refused(GARBAGE_ARGS);
    std::shared_ptr<Vxi11Link> link = Find(id);
    result.error = link ? NO_ERROR : INVALID_LINK;
    if (link) {
      Scope::MessageLock lock = link->scope.Lock();
      link->scope.Cancel(lock);
    }
    return Success(Xdr(xdr_Device_Error), &result);
  });
}

}  // namespace kvserve
