#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/NAME/. Each seed is
a meaningful use of the input format its target describes at its top, so the
fuzzer starts from inputs that reach deep. Crashers found later are added to
the corpus by hand under a name that says what they found; this script
leaves them alone."""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# ---- sim_requests: | kind | ... | messages ---------------------------------

BULK_READ, BULK_WRITE, VENDOR = 0x22204E, 0x222051, 0x222059
OUT, IN = 0, 1


def lan(*datagrams):
    return b"".join(b"\x00" + le16(len(d)) + d for d in datagrams)


def usb(code, inbuf, out=b"", out_len=0):
    head = b"\x01" + le32(code) + bytes([len(inbuf)]) + inbuf
    if code & 3 == 1:
        return head + le16(len(out)) + out
    return head + le32(out_len)


def vendor(direction, request, value, data=b"", length=0):
    header = bytes([direction, 2, 0, 0, request, 0]) + le16(value) + b"\x00\x00"
    return usb(VENDOR, header, data if direction == OUT else bytes(length))


def command(packet):
    return usb(BULK_WRITE, le32(0), packet)


def bulk_read(length):
    return usb(BULK_READ, le32(1), out_len=length)


def field(code, value, length=8):
    return bytes([code, 0]) + le32(value) + bytes(length - 6)


REOPEN = b"\x02"
PRELUDE = b"\x27"
queries = [bytes([code, 0]) for code in (0x06, 0x09, 0x0A, 0x15, 0x17, 0x2B)]
trigger_lengths = bytes([0x0F, 0]) + (0xFFFBFF - 2048).to_bytes(3, "little") + b"\x00" + \
    (0xFFFBFF - 2048).to_bytes(3, "little") + bytes(3)
record = [trigger_lengths, b"\x03\x00", b"\x04\x00"] + [b"\x06\x00"] * 4 + \
    [b"\x17\x00", field(0x13, 0x1000), field(0x1B, 2048), b"\x05\x00"]

write("sim_requests", "lan_queries", lan(PRELUDE, *queries))
write("sim_requests", "lan_triggered_record", lan(*record))
calibration_write = bytearray(b"\xff" * 256)
calibration_write[0:6] = bytes([0x1D, 0, 0, 0x14]) + le16(3)
calibration_write[6:12] = le16(300) + le16(3800) + le16(310)
net_record = bytes(range(20))
write("sim_requests", "lan_only_requests",
      lan(b"\x1c\x00", bytes(calibration_write), b"\x20\x00" + net_record, b"\x23", b"\x23\x00",
          b"\x24\x00"))
dds_chunk = bytes([0x36, 0]) + b"".join(le16(2048 + 40 * i) for i in range(31))
write("sim_requests", "lan_dds_download",
      lan(bytes([0x37, 0, 0x20, 0]), dds_chunk, bytes([0x35, 0]) + le16(31),
          bytes([0x34, 0]) + le16(48), bytes([0x33, 0, 4, 0]), b"\x30\x00"))
write("sim_requests", "usb_vendor_requests",
      vendor(OUT, 0xB3, 0, bytes([0x0F, 3, 3, 3]) + bytes(6)) + vendor(IN, 0xB2, 0, length=10) +
      vendor(IN, 0xA2, 0x1900, length=512) + vendor(IN, 0xE3, 0x1800, length=68) +
      vendor(IN, 0xF4, 0x1F00, length=2) + vendor(IN, 0xED, 0x1716, length=1) +
      vendor(IN, 0xED, 0x1700, length=20) + vendor(OUT, 0xEC, 0x1700, net_record))
write("sim_requests", "usb_flash_pieces",
      vendor(OUT, 0xF0, 0x1E00, bytes(range(64))) + vendor(OUT, 0xF0, 0x1E00, bytes(64)) + REOPEN +
      vendor(IN, 0xF1, 0x1E00, length=64) + vendor(IN, 0xF1, 0x1E00, length=64))
write("sim_requests", "usb_query_and_samples",
      command(b"\x06\x00") + bulk_read(512) +
      b"".join(command(p) for p in record) + bulk_read(512) + bulk_read(4096) + bulk_read(64))
config = bytes([0x12, 0]) + le16(0) + (0x274056).to_bytes(3, "little") + b"\x00" + le16(0x02C3)
write("sim_requests", "both_links_one_instrument",
      command(config) + lan(b"\x15\x00") + command(b"\x19\x00\x01\x00") + lan(b"\x06\x00") +
      command(field(0x1B, 256)) + lan(b"\x05\x00") + bulk_read(512))

# ---- lan_replies / usb_replies: replies, then | control | calls | ------------

TRIGGERED, INTERPOLATED, SCAN, SCAN_ACCUMULATED, ROLL, ROLL_WINDOW, START_ROLL = range(7)


def control(mask=0xF, time_base=20, source=0, position=50, length=1000, alt=0, raw=0,
            application=bytes(8)):
    return bytes([mask, time_base, source]) + le16(position) + application + le16(length) + \
        le16(0) + bytes([alt, raw])


def trigger_reply(address):
    return b"\x03" + address.to_bytes(3, "little")


def blocks(byte_count, usb_blocks, arrive=None):
    """A sample read: (the bus status,) then one byte per block, 0 where one fails."""
    size = 512
    head = b""
    if usb_blocks:
        head = b"\x01"  # high speed: 512-byte blocks
    count = byte_count // size
    arrive = count if arrive is None else arrive
    return head + bytes((7 * i + 1) % 255 + 1 for i in range(arrive)) + (b"\x00" if arrive < count else b"")


def call(kind, absent=0, method=0):
    return bytes([kind | absent << 4, method])


def readouts(usb_blocks):
    n = 1000
    triggered = (n + 1024) * 4
    scan_groups = max(512, (int(n * 50 * 0.01) + 1024) & ~511)
    seeds = {
        "triggered_record": control(length=n) + call(TRIGGERED) + trigger_reply(0x123456) +
        blocks(triggered, usb_blocks),
        "record_cut_short": control(length=n) + call(TRIGGERED) + trigger_reply(0x000100) +
        blocks(triggered, usb_blocks, arrive=3),
        "lone_channel_merged": control(mask=0x1, time_base=5, length=n) + call(TRIGGERED) +
        trigger_reply(0x000010) + blocks(triggered, usb_blocks),
        "alternate_absent_arrays": control(mask=0x3, time_base=5, source=1, alt=1, length=n) +
        call(TRIGGERED, absent=0b1100) + trigger_reply(0xFFFFFF) + blocks(triggered, usb_blocks),
        "interpolated_record": control(time_base=3, length=n, application=bytes([1, 0]) + le16(128) +
                                       bytes(4)) +
        call(INTERPOLATED, method=0) + trigger_reply(0x004000) + blocks(triggered, usb_blocks),
        "scan_sequence": control(length=n) + call(SCAN) + trigger_reply(0x002000) +
        blocks(scan_groups * 4, usb_blocks) + (call(SCAN) + blocks(512, usb_blocks)) * 3,
        "slow_scan_accumulated": control(time_base=30, length=n) + call(SCAN_ACCUMULATED) +
        trigger_reply(0x002000) + blocks(max(512, (int(n * 50 * 0.04) + 1024) & ~511) * 4, usb_blocks) +
        (call(SCAN_ACCUMULATED) + blocks(512, usb_blocks)) * 3,
        "roll_window": control() + call(START_ROLL) + trigger_reply(0x0003FF) +
        call(ROLL_WINDOW) + blocks(4096, usb_blocks) + (call(ROLL_WINDOW) + blocks(512, usb_blocks)) * 3 +
        call(ROLL) + blocks(512, usb_blocks),
    }
    return seeds


status_reply = bytes([0x1C, 0, 0x34, 0x12]) + bytes(58) + le16(0x0107)
for name, body in readouts(False).items():
    write("lan_replies", name, bytes([len(status_reply)]) + status_reply + b"\x07" + body)
write("lan_replies", "net_record_reply",
      bytes([20]) + net_record + b"\xff" + control(length=0))
for name, body in readouts(True).items():
    write("usb_replies", name, b"\x01" + status_reply + bytes(512 - len(status_reply)) +
          b"\x01\x07" + bytes([1]) + b"KV5102".ljust(33, b"\x00") + b"SIM00\xff\xff\xff" +
          bytes(26) + b"????????" + net_record + le16(3) + le16(300) + le16(3800) + le16(310) + body)
write("usb_replies", "full_speed_blank_info",
      b"\x00" + bytes(64) + b"\x01\x07" + b"\xff" * 68 + b"ABCDEFGH" + net_record + le16(0) +
      control(length=300) + call(TRIGGERED) + trigger_reply(0x10) + b"\x00" +
      bytes(range(1, 83)))

# ---- csv_tables: file content ------------------------------------------------

write("csv_tables", "header_and_codes", b"code\n0\n2048\n4095\n")
write("csv_tables", "comments_fields_crlf", b"# table\r\n\r\n100,0.1\r\n  200 ,x\r\n\t300\r\n")
write("csv_tables", "code_out_of_range", b"4096\n")
write("csv_tables", "trailing_text", b"12abc\n")
write("csv_tables", "too_many_points", b"1\n" * 4097)
write("csv_tables", "no_points", b"# nothing\n\n")

# ---- cli_options: | command | words separated by NUL | -----------------------

LIST, INFO, CAPTURE, DDS, FLASH, NET = range(6)


def words(index, *args):
    return bytes([index]) + b"\x00".join(a.encode() for a in args)


write("cli_options", "capture_settings",
      words(CAPTURE, "--usb", "3", "--channels", "1,3", "--timeout=2.5", "--falling", "--record",
            "4096"))
write("cli_options", "net_set", words(NET, "set", "--ip", "192.168.1.100", "--second", "10.0.0.1",
                                      "--mac", "02:4B:56:53:49:4D", "--port", "5000"))
write("cli_options", "dds_table", words(DDS, "on", "--frequency", "1e3", "--table", "points.csv"))
write("cli_options", "list_lan", words(LIST, "--lan", "127.0.0.1:5000"))
write("cli_options", "unknown_option", words(INFO, "--speed", "1"))
write("cli_options", "missing_value", words(FLASH, "read", "image.bin", "--usb"))
write("cli_options", "flag_with_value", words(CAPTURE, "--falling=1"))

# ---- image_files: | name '\n' | repeat | content | ---------------------------

pattern = bytes((i * 37 + 11) % 256 for i in range(4096))
write("image_files", "small_image", b"image.bin\n\x00" + pattern[:100])
write("image_files", "image_larger_than_flash", b"IMAGE.BIN\n\xc8" + pattern)
write("image_files", "empty_image", b"empty.Bin\n\x00")
write("image_files", "not_a_bin_file", b"notes.txt\n\x00" + pattern[:10])
write("image_files", "missing_in_subdirectory", b"missing/image.bin\n\x00")
write("image_files", "multibyte_name", "Übersicht-ä.bin\n".encode() + b"\x00" + pattern[:50])

# ---- scpi_messages: | piece size | bytes a client sends | ---------------------


def scpi(piece, *messages):
    return bytes([piece]) + b"".join(m.encode("latin-1") + b"\n" for m in messages)


write("scpi_messages", "idn_and_errors", scpi(0, "*IDN?", ":SYST:ERR?", "*ESR?;*STB?"))
write("scpi_messages", "channel_settings",
      scpi(7, ":CHAN1:DISP ON;SCAL 200 mV;OFFS -0.5V", ":chan2:scale 2;:TIM:SCAL 10us"))
write("scpi_messages", "trigger_and_single",
      scpi(3, ":TRIG:EDGE:SOUR CHAN2;SLOP NEG;LEV 0.25", ":TRIG:SWE NORM;:TRIG:POS 25 PCT",
           ":SING;*OPC?"))
write("scpi_messages", "waveform_read",
      scpi(63, ":WAV:SOUR CHAN1;FORM REAL;PRE?;DATA?", ":MEAS:FREQ? CHAN1;:MEAS:VPP?"))
write("scpi_messages", "generator",
      scpi(1, ":SOUR:FUNC SQU;FREQ 2MHZ;VOLT 1.5", ":OUTP ON", ":SOUR:TRAC:DATA 1kHz,0,2048,4095"))
write("scpi_messages", "numbers", scpi(11, "*ESE #H20;*SRE #B100;:X 1 E 3,'q''s',\"a;b\",#Q17"))
write("scpi_messages", "over_long_line", scpi(5, "*RST" + "x" * 600, "*IDN?"))
write("scpi_messages", "binary_garbage", bytes([2]) + bytes(range(256)) + b"\n*IDN?\n")
write("scpi_messages", "block_header", bytes([0]) + b"#9000000016" + b"\x00" * 16 + b"\n")
