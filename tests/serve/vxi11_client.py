"""A small ONC RPC client over TCP and UDP for the tests of the server's
VXI-11 and portmapper: calls built with struct, replies taken apart, so a
test can send what a well-behaved library never would."""
import socket
import struct

PORTMAPPER = 100000
CORE = 0x0607AF
ABORT = 0x0607B0
TCP = 6

# Procedures of the core channel.
CREATE_LINK, DEVICE_WRITE, DEVICE_READ, DEVICE_READSTB = 10, 11, 12, 13
DEVICE_TRIGGER, DEVICE_CLEAR, DEVICE_LOCK, DEVICE_UNLOCK, DESTROY_LINK = 14, 15, 18, 19, 23
DEVICE_DOCMD = 22
WAITLOCK, END, TERMCHRSET = 1, 8, 0x80
REQCNT, CHR, REASON_END = 1, 2, 4


def u32(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def opaque(data):
    pad = (4 - len(data) % 4) % 4
    return u32(len(data)) + data + b"\0" * pad


def call_bytes(xid, program, version, procedure, args=b"", rpc_version=2):
    # xid, CALL, rpc version, program, version, procedure, null cred, null verf
    return u32(xid, 0, rpc_version, program, version, procedure, 0, 0, 0, 0) + args


class Reply:
    """An RPC reply: `accepted` and its `status` (0 SUCCESS, 1 PROG_UNAVAIL,
    2 PROG_MISMATCH, 3 PROC_UNAVAIL, 4 GARBAGE_ARGS), or `denied`; `body`
    the result's bytes."""

    def __init__(self, data):
        xid, direction, reply_stat = struct.unpack(">III", data[:12])
        assert direction == 1
        self.xid = xid
        self.denied = reply_stat == 1
        if self.denied:
            self.status = struct.unpack(">I", data[12:16])[0]
            self.body = memoryview(data)[16:]
            return
        flavor, length = struct.unpack(">II", data[12:20])
        at = 20 + length
        self.status = struct.unpack(">I", data[at:at + 4])[0]
        self.body = memoryview(data)[at + 4:]

    def words(self, count):
        return struct.unpack(">" + "i" * count, self.body[:4 * count])


class RpcTcp:
    def __init__(self, port, host="127.0.0.1", source=None, timeout=30):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(timeout)
        self.sock.connect((host, port))
        self.xid = 1

    def send_record(self, data, fragments=1):
        size = -(-len(data) // fragments) if data else 0
        pieces = [data[i:i + size] for i in range(0, len(data), size)] if data else [b""]
        for n, piece in enumerate(pieces):
            last = 0x80000000 if n == len(pieces) - 1 else 0
            self.sock.sendall(u32(last | len(piece)) + piece)

    def recv_exact(self, count):
        data = bytearray(count)
        view, got = memoryview(data), 0
        while got < count:
            n = self.sock.recv_into(view[got:], count - got)
            if not n:
                raise ConnectionError("closed")
            got += n
        return data

    def recv_record(self):
        pieces = []
        while True:
            mark = struct.unpack(">I", self.recv_exact(4))[0]
            pieces.append(self.recv_exact(mark & 0x7FFFFFFF))
            if mark & 0x80000000:
                return pieces[0] if len(pieces) == 1 else b"".join(pieces)

    def call(self, program, version, procedure, args=b"", **kwargs):
        self.xid += 1
        self.send_record(call_bytes(self.xid, program, version, procedure, args, **kwargs))
        reply = Reply(self.recv_record())
        assert reply.xid == self.xid
        return reply

    def close(self):
        self.sock.close()


def udp_call(port, program, version, procedure, args=b"", source="127.0.0.1", timeout=2.0):
    """The reply to one datagram call, or None when none comes."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    sock.settimeout(timeout)
    try:
        sock.sendto(call_bytes(77, program, version, procedure, args), ("127.0.0.1", port))
        return Reply(sock.recv(9000))
    except socket.timeout:
        return None
    finally:
        sock.close()


class Core(RpcTcp):
    """The VXI-11 core channel: each method gives the reply's fields."""

    def create_link(self, device, lock=False, lock_timeout=0):
        r = self.call(CORE, 1, CREATE_LINK, u32(1234, int(lock), lock_timeout) + opaque(device.encode()))
        return r.words(4)  # error, lid, abort port, max receive size

    def write(self, lid, data, flags=END, lock_timeout=0):
        r = self.call(CORE, 1, DEVICE_WRITE, u32(lid, 10000, lock_timeout, flags) + opaque(data))
        return r.words(2)  # error, size

    def read_view(self, lid, count=1 << 20, flags=0, term=0, lock_timeout=0):
        """error, reason and the data as a view into the reply (no copy)."""
        r = self.call(CORE, 1, DEVICE_READ, u32(lid, count, 10000, lock_timeout, flags, term))
        error, reason, length = r.words(3)
        return error, reason, r.body[12:12 + length]

    def read(self, *args, **kwargs):
        error, reason, data = self.read_view(*args, **kwargs)
        return error, reason, bytes(data)

    def query(self, lid, text):
        assert self.write(lid, text.encode())[0] == 0
        data = bytearray()
        while True:
            error, reason, chunk = self.read_view(lid)
            assert error == 0, error
            data += chunk
            if reason & REASON_END:
                return bytes(data)

    def generic(self, procedure, lid, flags=0, lock_timeout=0):
        """device_trigger, device_clear: the error."""
        return self.call(CORE, 1, procedure, u32(lid, flags, lock_timeout, 10000)).words(1)[0]

    def readstb(self, lid):
        return self.call(CORE, 1, DEVICE_READSTB, u32(lid, 0, 0, 10000)).words(2)  # error, stb

    def lock(self, lid, flags=0, lock_timeout=0):
        return self.call(CORE, 1, DEVICE_LOCK, u32(lid, flags, lock_timeout)).words(1)[0]

    def unlock(self, lid):
        return self.call(CORE, 1, DEVICE_UNLOCK, u32(lid)).words(1)[0]

    def destroy(self, lid):
        return self.call(CORE, 1, DESTROY_LINK, u32(lid)).words(1)[0]
