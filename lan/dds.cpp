// The DDS signal generator over LAN: the generator's packets as datagrams;
// a download sends one prelude and then all its datagrams back to back.
#include "KVLANDll.h"
#include "common/dds_frequency.h"
#include "common/dds_packets.h"
#include "lan/transport.h"

using namespace kvlan;

extern "C" {

uint32_t KV_API ddsLANSetOnOff(uint32_t DeviceIndex, uint16_t On) {
  return SendRequest(DeviceIndex, kv::DdsOnOffPacket(On != 0));
}

uint32_t KV_API ddsLANSetFrequency(uint32_t DeviceIndex, double Frequency, uint16_t* TableLength,
                                   uint16_t* Periods) {
  if (ConnectionSlot(DeviceIndex) == nullptr || TableLength == nullptr || Periods == nullptr) {
    return 0;
  }
  std::optional<kv::DdsFrequency> setting = kv::ComputeDdsFrequency(Frequency);
  if (!setting) return 0;
  *TableLength = setting->table_length;
  *Periods = static_cast<uint16_t>(setting->periods);
  return SendRequest(DeviceIndex, kv::DdsFrequencyPacket(setting->divider));
}

uint32_t KV_API ddsLANDownload(uint32_t DeviceIndex, uint16_t Count, const uint16_t* Points) {
  if (ConnectionSlot(DeviceIndex) == nullptr || (Points == nullptr && Count > 0)) return 0;
  SendPrelude(DeviceIndex);
  size_t packets = kv::DdsDownloadPacketCount(Count);
  for (size_t k = 0; k < packets; ++k) {
    kv::CommandPacket packet = kv::DdsDownloadPacket(Points, Count, k);
    SendDatagram(DeviceIndex, packet.data(), packet.size());
  }
  return 0;
}

uint32_t KV_API ddsLANSetSyncOut(uint32_t DeviceIndex, uint32_t Flag) {
  return SendRequest(DeviceIndex, kv::DdsSyncOutPacket(Flag != 0));
}

uint32_t KV_API ddsLANSetCmd(uint32_t DeviceIndex, uint32_t Value) {
  return SendRequest(DeviceIndex, kv::DdsControlPacket(Value));
}

}  // extern "C"
