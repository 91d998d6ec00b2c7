// UsbTransport: the device link and the three driver transfers every USB
// export is built on. Nothing is kept between calls: each operation opens the
// link it needs and closes it before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_packet.h"
#include "common/protocol_codes.h"
#include "platform/win32.h"

namespace kvusb {

using kvplat::HANDLE;


constexpr uint32_t VENDOR_HEADER_SIZE = 10;
constexpr uint8_t DIRECTION_OUT = 0;  // host to device
constexpr uint8_t DIRECTION_IN = 1;   // device to host

constexpr uint32_t BUS_BUFFER_SIZE = 10;

// Bus modes and the codes the instrument knows them by.
constexpr int BUS_MODE_COMMAND = 1;  // sent as code 3, before every bulk command
constexpr int BUS_MODE_SLOW = 4;     // sent as code 1, after slow trigger-length commands

// Every reply to a query is 512 bytes, read as one block or eight of 64.
constexpr uint32_t REPLY_SIZE = 512;
constexpr uint32_t HIGH_SPEED_BLOCK = 512;
constexpr uint32_t FULL_SPEED_BLOCK = 64;

constexpr size_t DEVICE_PATH_SIZE = 64;

// "\\.\q5102-<index>" into `path` (DEVICE_PATH_SIZE bytes).
void FormatDevicePath(uint16_t index, char* path);

// The link for `index`, or null when it cannot be opened.
HANDLE OpenDevice(uint16_t index);
// Closes a handle from OpenDevice; nothing for null.
void CloseDevice(HANDLE handle);

// The 10-byte vendor request header the driver expects:
// | 0 direction | 1 type (2, vendor) | 2 recipient (0) | 3 reserved (0) |
// | 4 request   | 5 padding (0)      | 6..7 value LE   | 8..9 index (0) |
void BuildVendorHeader(uint8_t request, uint16_t value, uint8_t direction, uint8_t* header);

// One control transfer on a worker thread the caller waits for; the link's
// time-out bounds the wait. The data stage passes through a working buffer:
// host-to-device `buffer` is only read, device-to-host it is written only
// when the request succeeded. True when the driver call succeeded and, for
// device-to-host, all `length` bytes came back. False, with nothing
// performed, when the event or thread cannot be created.
bool VendorRequest(HANDLE handle, uint8_t request, uint16_t value, uint8_t direction,
                   void* buffer, uint32_t length);

// Bulk transfers on pipe 0 (write) and pipe 1 (read); true when the driver
// call succeeded. BulkRead stores the count of bytes read in *returned when
// given; otherwise the count is not examined.
bool BulkWrite(HANDLE handle, const void* packet, uint32_t length);
bool BulkRead(HANDLE handle, void* buffer, uint32_t length, uint32_t* returned = nullptr);

// Opens its own link, sends 0xB3 with the mode's code and reads 0xB2 back
// (dropped). Nothing is sent when the link cannot be opened.
void SelectBusMode(uint16_t index, int mode);

// Byte 0 of the 0xB2 reply on its own link; 0 when the link cannot be opened
// or the request fails.
uint8_t ReadBusStatus(uint16_t index);

// 512 for a high-speed link (status nonzero), 64 for a full-speed one.
inline uint32_t BlockSizeForStatus(uint8_t status) {
  return status != 0 ? HIGH_SPEED_BLOCK : FULL_SPEED_BLOCK;
}

// Runs between the bulk write of a command and the close of its link.
using AfterWrite = void (*)(uint16_t index, const void* context);

// The command pattern: bus mode 1 on its own link, then open, one bulk write
// of `packet`, `after_write` if given, close. Returns 1 when the write
// succeeded, 0 when the link cannot be opened or the write is rejected.
uint16_t SendCommand(uint16_t index, const kv::CommandPacket& packet,
                     AfterWrite after_write = nullptr, const void* context = nullptr);

// The reply pattern of every status query: sends {code, 0} by the command
// pattern, then reads the 512-byte reply in blocks of ReadBlockSize on a new
// open. On success `reply` (REPLY_SIZE bytes) holds the first block, zero
// beyond it. False, with `reply` untouched, when an open or the first read
// fails or that read brings less than a whole block; later failed reads only
// end the drain.
bool QueryDevice(uint16_t index, uint8_t code, uint8_t* reply);

}  // namespace kvusb
