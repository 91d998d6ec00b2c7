// A kvsim program per test and a layer handle on it, over USB or LAN.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/support/kvsim_process.h"

namespace layertest {

enum class Link { USB, LAN };

inline const char* LinkName(Link link) { return link == Link::USB ? "usb" : "lan"; }

inline std::string AddressOf(Link link, const kvtest::KvsimProcess& sim) {
  return link == Link::USB ? std::string("usb:0")
                           : "lan:127.0.0.1:" + std::to_string(sim.udp_port());
}

struct Closer {
  void operator()(kv_instrument* h) const { kv_close(h); }
};
struct RecordFree {
  void operator()(kv_record* r) const { kv_record_free(r); }
};
using Handle = std::unique_ptr<kv_instrument, Closer>;
using Record = std::unique_ptr<kv_record, RecordFree>;

// Opens `address`, failing the test with the layer's detail when it does not open.
inline Handle Open(const std::string& address) {
  kv_instrument* h = nullptr;
  int status = kv_open(address.c_str(), &h);
  EXPECT_EQ(status, KV_OK) << kv_strerror(status) << ": " << kv_last_error(nullptr);
  return Handle(h);
}

inline kv_settings Defaults() {
  kv_settings s{};
  s.size = sizeof s;
  kv_settings_init(&s);
  return s;
}

inline std::vector<float> Volts(const kv_record* r, int channel) {
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(r, &info);
  std::vector<float> v(info.length);
  EXPECT_EQ(kv_record_volts(r, channel, 0, info.length, v.data()), KV_OK);
  return v;
}

inline kv_record_info InfoOf(const kv_record* r) {
  kv_record_info info{};
  info.size = sizeof info;
  kv_record_info_get(r, &info);
  return info;
}

}  // namespace layertest
