// The DDS signal generator: each export is the command pattern; the download
// writes all its packets on one open of the link.
#include "KVHardDll.h"
#include "platform/link_call.h"
#include "common/dds_frequency.h"
#include "common/dds_packets.h"
#include "usb/transport.h"

namespace kvusb {
namespace {

// Only the last write decides the result; the chunks' writes are not looked at.
uint32_t Download(uint16_t index, uint16_t count, const uint16_t* points) {
  SelectBusMode(index, BUS_MODE_COMMAND);
  HANDLE handle = OpenDevice(index);
  if (handle == nullptr) return 0;
  bool written = false;
  size_t packets = kv::DdsDownloadPacketCount(count);
  for (size_t k = 0; k < packets; ++k) {
    kv::CommandPacket packet = kv::DdsDownloadPacket(points, count, k);
    written = BulkWrite(handle, packet.data(), static_cast<uint32_t>(packet.size()));
  }
  CloseDevice(handle);
  return written ? 1 : 0;
}

}  // namespace
}  // namespace kvusb

using namespace kvusb;

extern "C" {

uint32_t KV_API ddsSetOnOff(uint32_t DeviceIndex, uint16_t On) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::DdsOnOffPacket(On != 0));
}

uint32_t KV_API ddsSetFrequency(uint32_t DeviceIndex, double Frequency, uint16_t* TableLength,
                                uint16_t* Periods) {
  kvplat::LinkCall call;
  if (TableLength == nullptr || Periods == nullptr) return 0;
  std::optional<kv::DdsFrequency> setting = kv::ComputeDdsFrequency(Frequency);
  if (!setting) return 0;
  *TableLength = setting->table_length;
  *Periods = static_cast<uint16_t>(setting->periods);
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::DdsFrequencyPacket(setting->divider));
}

uint32_t KV_API ddsDownload(uint32_t DeviceIndex, uint16_t Count, const uint16_t* Points) {
  kvplat::LinkCall call;
  if (Points == nullptr && Count > 0) return 0;
  return Download(static_cast<uint16_t>(DeviceIndex), Count, Points);
}

uint32_t KV_API ddsSetSyncOut(uint32_t DeviceIndex, uint32_t Flag) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::DdsSyncOutPacket(Flag != 0));
}

uint32_t KV_API ddsSetCmd(uint32_t DeviceIndex, uint32_t Value) {
  kvplat::LinkCall call;
  return SendCommand(static_cast<uint16_t>(DeviceIndex), kv::DdsControlPacket(Value));
}

}  // extern "C"
