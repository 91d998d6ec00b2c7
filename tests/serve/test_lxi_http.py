"""kvscope serve --http: the LXI identification XML and the welcome page
read by a plain HTTP client, bad requests, and the access list."""
import http.client
import re
import socket
import xml.etree.ElementTree as ElementTree

from serve_support import kvsim, serve  # noqa: F401 (fixtures)

LXI = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"
PAGE = re.compile(r"LXI page on http://127\.0\.0\.1:(\d+)/")


def http_port(server):
    return int(PAGE.search(server.process.stdout.readline()).group(1))


def get(port, path, method="GET", source=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                            source_address=(source, 0) if source else None)
    connection.request(method, path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.getheader("Content-Type", ""), body


def test_the_identification_parses_as_xml_and_names_the_instrument(serve):
    server = serve("--http", "0")
    port = http_port(server)
    status, kind, body = get(port, "/lxi/identification")
    assert status == 200 and "xml" in kind
    root = ElementTree.fromstring(body)
    assert root.tag == LXI + "LXIDevice"
    assert root.find(LXI + "Manufacturer").text == "KV"
    assert root.find(LXI + "Model").text == "KVSCOPE-usb"
    assert root.find(LXI + "SerialNumber").text == "SIM00000"
    assert root.find(LXI + "IdentificationURL").text == f"http://127.0.0.1:{port}/lxi/identification"
    addresses = [e.text for e in root.iter(LXI + "InstrumentAddressString")]
    assert addresses == [f"TCPIP::127.0.0.1::{server.port}::SOCKET"]  # --no-vxi11: no INSTR
    assert get(port, "/lxi/identification/0")[2] == body

    status, kind, page = get(port, "/")
    assert status == 200 and "html" in kind
    assert b"usb:0" in page and f"TCPIP::127.0.0.1::{server.port}::SOCKET".encode() in page


def test_bad_requests_get_http_errors_and_the_server_goes_on(serve):
    server = serve("--http", "0")
    port = http_port(server)
    assert get(port, "/lxi/identification/1")[0] == 404
    assert get(port, "/nothing")[0] == 404
    assert get(port, "/", method="POST")[0] >= 400
    raw = socket.create_connection(("127.0.0.1", port), timeout=30)
    raw.sendall(b"\x00\xff garbage\r\n\r\n")
    assert raw.recv(100).startswith(b"HTTP/1.1 400")
    raw.close()
    assert get(port, "/lxi/identification")[0] == 200


# Requests of other methods, some with no length for their body: each is
# answered at once rather than left waiting for a body until the idle time-out.
OTHER_METHODS = [
    b"POST / HTTP/1.1\r\nHost: x\r\n\r\n",
    b"PUT /lxi/identification HTTP/1.1\r\nHost: x\r\n\r\n",
    b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
    b"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n",
]


def test_other_methods_are_refused_at_once_and_every_thread_stays_free(serve):
    server = serve("--http", "0")
    port = http_port(server)
    held = []
    for request in OTHER_METHODS * 2:  # more than the server's threads
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        raw.sendall(request)
        answer = raw.recv(200)
        assert answer.startswith(b"HTTP/1.1 405") and b"Allow: GET, HEAD" in answer, (request, answer)
        held.append(raw)  # left open: must not hold a thread
    assert get(port, "/lxi/identification")[0] == 200
    for raw in held:
        raw.close()


def test_a_peer_outside_allow_is_refused_and_logged(serve):
    server = serve("--http", "0", "--allow", "127.0.0.1/32")
    port = http_port(server)
    assert get(port, "/lxi/identification", source="127.0.0.2")[0] == 403
    assert get(port, "/lxi/identification", source="127.0.0.1")[0] == 200
    server.stop()
    assert re.search(r"http: refused 127\.0\.0\.2: not in the allowed networks", server.stderr())
