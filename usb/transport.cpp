// UsbTransport operations.
#include "usb/transport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"

namespace kvusb {
namespace {

using kvplat::DWORD;

// The request block lives in the caller's frame; the worker thread performs
// the driver call with it and signals `event` when it is done.
struct VendorBlock {
  HANDLE device;
  DWORD code;
  void* header;
  DWORD header_size;
  void* buffer;
  DWORD buffer_size;
  DWORD returned;
  HANDLE event;
  kvplat::BOOL result;
};

DWORD KV_THREAD_CALL VendorWorker(void* parameter) {
  auto* block = static_cast<VendorBlock*>(parameter);
  block->result = kvplat::DeviceIoControl(block->device, block->code, block->header,
                                          block->header_size, block->buffer,
                                          block->buffer_size, &block->returned, nullptr);
  if (block->event != nullptr) kvplat::SetEvent(block->event);
  return 0;
}

// Bus mode 1 travels as code 3, mode 4 as code 1.
uint8_t BusModeCode(int mode) { return mode == BUS_MODE_SLOW ? 1 : 3; }

std::unique_ptr<uint8_t[]> TakeBuffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

}  // namespace

namespace {

struct CommandOutcome {
  bool opened = false;
  bool written = false;
};

// The command pattern, telling a link that did not open from a rejected write.
CommandOutcome WriteCommand(uint16_t index, const kv::CommandPacket& packet,
                            AfterWrite after_write, const void* context) {
  SelectBusMode(index, BUS_MODE_COMMAND);
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return {};
  bool written = BulkWrite(handle, packet.data(), static_cast<uint32_t>(packet.size()));
  if (after_write != nullptr) after_write(index, context);
  CloseDevice(handle);
  return {true, written};
}

}  // namespace

void FormatDevicePath(uint16_t index, char* path) {
  std::snprintf(path, DEVICE_PATH_SIZE, "\\\\.\\q5102-%u", static_cast<unsigned>(index));
}

HANDLE OpenDevice(uint16_t index) {
  char path[DEVICE_PATH_SIZE];
  FormatDevicePath(index, path);
  HANDLE handle = kvplat::CreateFileA(path, kvplat::GENERIC_WRITE, kvplat::FILE_SHARE_WRITE,
                                      nullptr, kvplat::OPEN_EXISTING, 0, nullptr);
  return handle == kvplat::INVALID_HANDLE_VALUE ? nullptr : handle;
}

void CloseDevice(HANDLE handle) {
  if (handle != nullptr) kvplat::CloseHandle(handle);
}

void BuildVendorHeader(uint8_t request, uint16_t value, uint8_t direction, uint8_t* header) {
  std::memset(header, 0, VENDOR_HEADER_SIZE);
  header[0] = direction;
  header[1] = 2;  // vendor request type
  header[4] = request;
  kv::PutLE16(header + 6, value);
}

bool VendorRequest(HANDLE handle, uint8_t request, uint16_t value, uint8_t direction,
                   void* buffer, uint32_t length) {
  if (handle == nullptr) return false;
  std::unique_ptr<uint8_t[]> stage = TakeBuffer(length > 0 ? length : 1);
  if (stage == nullptr) return false;
  if (direction == DIRECTION_OUT && length > 0) std::memcpy(stage.get(), buffer, length);
  HANDLE event = kvplat::CreateEventA(nullptr, 0, 0, nullptr);
  if (event == nullptr) return false;
  uint8_t header[VENDOR_HEADER_SIZE];
  BuildVendorHeader(request, value, direction, header);
  VendorBlock block{handle, kv::IOCTL_VENDOR_REQUEST, header, VENDOR_HEADER_SIZE, stage.get(),
                    length, 0, event, 1};
  HANDLE thread = kvplat::CreateThread(nullptr, 0, VendorWorker, &block, 0, nullptr);
  if (thread != nullptr) {
    // The block is on this frame: never leave before the worker has signalled.
    // The link's time-out ends every driver call, so this wait ends too.
    kvplat::WaitForSingleObject(event, kvplat::INFINITE);
    kvplat::CloseHandle(thread);
  }
  kvplat::CloseHandle(event);
  bool complete = thread != nullptr && block.result != 0 &&
                  (direction == DIRECTION_OUT || block.returned == length);
  if (complete && direction == DIRECTION_IN && length > 0) {
    std::memcpy(buffer, stage.get(), length);
  }
  return complete;
}

bool BulkWrite(HANDLE handle, const void* packet, uint32_t length) {
  uint32_t pipe = kv::WRITE_PIPE;
  DWORD returned = 0;
  return kvplat::DeviceIoControl(handle, kv::IOCTL_BULK_WRITE, &pipe, sizeof pipe,
                                 const_cast<void*>(packet), length, &returned, nullptr) != 0;
}

bool BulkRead(HANDLE handle, void* buffer, uint32_t length, uint32_t* returned) {
  uint32_t pipe = kv::READ_PIPE;
  DWORD count = 0;
  bool ok = kvplat::DeviceIoControl(handle, kv::IOCTL_BULK_READ, &pipe, sizeof pipe, buffer, length,
                                    &count, nullptr) != 0;
  if (returned != nullptr) *returned = count;
  return ok;
}

void SelectBusMode(uint16_t index, int mode) {
  uint8_t buffer[BUS_BUFFER_SIZE] = {0x0F};
  std::memset(buffer + 1, BusModeCode(mode), 3);
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return;
  VendorRequest(handle, kv::REQUEST_BUS_MODE, 0, DIRECTION_OUT, buffer, BUS_BUFFER_SIZE);
  VendorRequest(handle, kv::REQUEST_BUS_STATUS, 0, DIRECTION_IN, buffer, BUS_BUFFER_SIZE);
  CloseDevice(handle);
}

uint8_t ReadBusStatus(uint16_t index) {
  uint8_t buffer[BUS_BUFFER_SIZE] = {};
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return 0;
  VendorRequest(handle, kv::REQUEST_BUS_STATUS, 0, DIRECTION_IN, buffer, BUS_BUFFER_SIZE);
  CloseDevice(handle);
  return buffer[0];
}

uint16_t SendCommand(uint16_t index, const kv::CommandPacket& packet, AfterWrite after_write,
                     const void* context) {
  return WriteCommand(index, packet, after_write, context).written ? 1 : 0;
}

bool QueryDevice(uint16_t index, uint8_t code, uint8_t* reply) {
  // The query's own write result is not looked at; a failed open is.
  if (!WriteCommand(index, kv::QueryPacket(code), nullptr, nullptr).opened) return false;

  uint32_t block_size = BlockSizeForStatus(ReadBusStatus(index));
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return false;
  std::unique_ptr<uint8_t[]> buffer = TakeBuffer(block_size);
  bool first_ok = false;
  if (buffer != nullptr) {
    for (uint32_t read = 0; read < REPLY_SIZE / block_size; ++read) {
      uint32_t returned = 0;
      if (!BulkRead(handle, buffer.get(), block_size, &returned)) break;
      if (read == 0) {
        if (returned != block_size) break;  // a short reply is no reply
        first_ok = true;
        std::memset(reply, 0, REPLY_SIZE);
        std::memcpy(reply, buffer.get(), block_size);
      }
    }
  }
  CloseDevice(handle);
  return first_ok;
}

}  // namespace kvusb
