// Every code of the instrument's protocol, named once: the driver's control
// codes and pipes, the vendor requests with their values, and the first byte
// of each command, query and request datagram. The libraries, kvsim, the
// benchmarks and the tests all name codes from here.
#pragma once

#include <cstdint>

namespace kv {

// Driver control codes (DeviceIoControl) and the bulk pipes they name.
constexpr uint32_t IOCTL_BULK_READ = 0x22204E;
constexpr uint32_t IOCTL_BULK_WRITE = 0x222051;
constexpr uint32_t IOCTL_VENDOR_REQUEST = 0x222059;
constexpr uint32_t WRITE_PIPE = 0;  // command packets, host to instrument
constexpr uint32_t READ_PIPE = 1;   // replies and sample blocks

// Vendor requests (request code; the value field where one is fixed).
constexpr uint8_t REQUEST_BUS_MODE = 0xB3;
constexpr uint8_t REQUEST_BUS_STATUS = 0xB2;
constexpr uint8_t REQUEST_USB_BUS = 0xEA;
constexpr uint8_t REQUEST_SPI_BUS = 0xE5;
constexpr uint8_t REQUEST_CALIBRATION = 0xA2;
constexpr uint16_t CALIBRATION_VALUE = 0x1900;
constexpr uint8_t REQUEST_SET_HARD_INFO = 0xE0;
constexpr uint8_t REQUEST_GET_HARD_INFO = 0xE3;
constexpr uint16_t HARD_INFO_VALUE = 0x1800;
constexpr uint8_t REQUEST_WRITE_FLASH = 0xF0;
constexpr uint8_t REQUEST_READ_FLASH = 0xF1;
constexpr uint16_t FLASH_VALUE = 0x1E00;
constexpr uint8_t REQUEST_MODULE_VERSION = 0xF4;
constexpr uint16_t MODULE_VERSION_VALUE = 0x1F00;
constexpr uint8_t REQUEST_SET_NETWORK = 0xEC;
constexpr uint8_t REQUEST_GET_NETWORK = 0xED;
constexpr uint16_t LAN_ENABLE_VALUE = 0x1716;
constexpr uint16_t NET_SETTINGS_VALUE = 0x1700;

// Commands and queries: the first byte of a bulk command packet (USB) or of
// a request datagram (LAN).
constexpr uint8_t CMD_FORCE_TRIGGER = 0x02;
constexpr uint8_t CMD_START_COLLECT = 0x03;
constexpr uint8_t CMD_START_TRIGGER = 0x04;
constexpr uint8_t CMD_READ_SAMPLES = 0x05;
constexpr uint8_t CMD_STATUS_QUERY = 0x06;
constexpr uint8_t QUERY_HARD_VERSION = 0x09;
constexpr uint8_t CMD_HARD_FC_QUERY = 0x0A;
constexpr uint8_t CMD_TRIGGER_MODE = 0x0C;
constexpr uint8_t CMD_BUFFER_SIZE = 0x0D;
constexpr uint8_t CMD_SAMPLE_RATE = 0x0E;
constexpr uint8_t CMD_TRIGGER_LENGTH = 0x0F;
constexpr uint8_t CMD_HARD_FC = 0x10;
constexpr uint8_t CMD_CONFIGURE = 0x12;
constexpr uint8_t CMD_READ_START = 0x13;
constexpr uint8_t CMD_SWITCH_QUERY = 0x15;
constexpr uint8_t CMD_SET_LEVEL = 0x16;
constexpr uint8_t QUERY_TRIGGER_ADDRESS = 0x17;
constexpr uint8_t CMD_INIT_SDRAM = 0x18;
constexpr uint8_t CMD_ROLL_MODE = 0x19;
constexpr uint8_t CMD_PEAK_DETECT = 0x1A;
constexpr uint8_t CMD_READ_LENGTH = 0x1B;
constexpr uint8_t CMD_OPEN_LAN_MODE_2 = 0x21;
constexpr uint8_t CMD_OPEN_LAN = 0x28;
constexpr uint8_t CMD_WIFI_POWER = 0x29;
constexpr uint8_t CMD_RESET_WIFI = 0x2A;
constexpr uint8_t QUERY_FPGA_VERSION = 0x2B;

// Signal generator.
constexpr uint8_t DDS_ON = 0x30;
constexpr uint8_t DDS_OFF = 0x31;
constexpr uint8_t DDS_CONTROL = 0x33;
constexpr uint8_t DDS_FREQUENCY = 0x34;
constexpr uint8_t DDS_DOWNLOAD_END = 0x35;
constexpr uint8_t DDS_CHUNK = 0x36;
constexpr uint8_t DDS_CHUNK_PREFIX = 0x37;
constexpr uint8_t DDS_SYNC_OUT_ON = 0x39;
constexpr uint8_t DDS_SYNC_OUT_OFF = 0x3A;

// Datagrams only the LAN side has.
constexpr uint8_t LAN_PRELUDE = 0x27;  // one byte sent before every request
constexpr uint8_t LAN_CALIBRATION_READ = 0x1C;
constexpr uint8_t LAN_CALIBRATION_WRITE = 0x1D;
constexpr uint8_t LAN_NET_SETTINGS_WRITE = 0x20;
constexpr uint8_t LAN_CONNECT_OTHER_MODE = 0x22;
constexpr uint8_t LAN_NETWORK_QUERY = 0x23;
constexpr uint8_t LAN_RESTART_STATUS_QUERY = 0x24;

}  // namespace kv
