// The one address parser (kv_address_parse) and its writer (kv_address_format).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvscope.h"

namespace {

struct Parsed {
  const char* text;
  int link;
  uint32_t usb_index;
  const char* host;
  uint16_t port;
  uint32_t slot;
  const char* formatted;  // what kv_address_format writes back
};

TEST(Address, ParsesEveryFormAndWritesItBack) {
  const Parsed cases[] = {
      {"usb:0", KV_LINK_USB, 0, "", 0, 0, "usb:0"},
      {"usb:31", KV_LINK_USB, 31, "", 0, 0, "usb:31"},
      {"lan:127.0.0.1:5000", KV_LINK_LAN, 0, "127.0.0.1", 5000, 0, "lan:127.0.0.1:5000"},
      {"lan:scope.local:1/31", KV_LINK_LAN, 0, "scope.local", 1, 31, "lan:scope.local:1/31"},
      {"lan:10.0.0.7:65535/0", KV_LINK_LAN, 0, "10.0.0.7", 65535, 0, "lan:10.0.0.7:65535"},
      {"tcp:localhost:5025", KV_LINK_TCP, 0, "localhost", 5025, 0, "tcp:localhost:5025"},
      {"tcp:[::1]:5025", KV_LINK_TCP, 0, "::1", 5025, 0, "tcp:[::1]:5025"},
      {"tcp:[fe80::1%eth0]:80", KV_LINK_TCP, 0, "fe80::1%eth0", 80, 0, "tcp:[fe80::1%eth0]:80"},
      {"lan:[::1]:5000/2", KV_LINK_LAN, 0, "::1", 5000, 2, "lan:[::1]:5000/2"},
  };
  for (const Parsed& c : cases) {
    kv_address address{};
    ASSERT_EQ(kv_address_parse(c.text, &address), KV_OK) << c.text << ": " << kv_last_error(nullptr);
    EXPECT_EQ(address.size, sizeof address) << c.text;
    EXPECT_EQ(address.link, c.link) << c.text;
    EXPECT_EQ(address.usb_index, c.usb_index) << c.text;
    EXPECT_STREQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.slot, c.slot) << c.text;
    char text[KV_HOST_TEXT + 32];
    size_t needed = 0;
    ASSERT_EQ(kv_address_format(&address, text, sizeof text, &needed), KV_OK) << c.text;
    EXPECT_STREQ(text, c.formatted);
    EXPECT_EQ(needed, std::strlen(c.formatted) + 1) << c.text;
  }
}

TEST(Address, RefusesMalformedAddressesWithTheReasonAndLeavesTheResultAlone) {
  const std::string long_host = "tcp:" + std::string(KV_HOST_TEXT, 'h') + ":1";
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "give usb:N, lan:HOST:PORT[/SLOT] or tcp:HOST:PORT"},
      {"usb", "give usb:N"},
      {"serial:0", "give usb:N"},
      {"USB:0", "give usb:N"},
      {"usb:32", "N from 0 to 31"},
      {"usb:-1", "N from 0 to 31"},
      {"usb:1x", "N from 0 to 31"},
      {"usb:", "N from 0 to 31"},
      {"lan:127.0.0.1", "port of 1 to 65535"},
      {"lan:127.0.0.1:0", "port of 1 to 65535"},
      {"lan:127.0.0.1:65536", "port of 1 to 65535"},
      {"lan:127.0.0.1:50x0", "port of 1 to 65535"},
      {"lan::5000", "a host of 1 to 255"},
      {"lan:h:5000/32", "slot of 0 to 31"},
      {"lan:h:5000/", "slot of 0 to 31"},
      {"tcp:h:5025/1", "port of 1 to 65535"},  // tcp: has no slot
      {"tcp:::1:5025", "in brackets"},
      {"tcp:[::1:5025", "in brackets"},
      {"tcp:[]:5025", "a host of 1 to 255"},
      {long_host, "a host of 1 to 255"},
      {"lan:a b:5000", "without spaces"},
      {"lan:a\x01:5000", "without spaces"},
  };
  for (const auto& c : cases) {
    kv_address address{};
    address.port = 7;
    EXPECT_EQ(kv_address_parse(c.text.c_str(), &address), KV_ERR_ARGUMENT) << c.text;
    EXPECT_NE(std::string(kv_last_error(nullptr)).find(c.reason), std::string::npos)
        << c.text << ": " << kv_last_error(nullptr);
    EXPECT_EQ(address.port, 7) << c.text;
  }
  kv_address address{};
  EXPECT_EQ(kv_address_parse(nullptr, &address), KV_ERR_ARGUMENT);
  EXPECT_EQ(kv_address_parse("usb:0", nullptr), KV_ERR_ARGUMENT);
}

TEST(Address, FormatSaysTheSizeNeededAndRefusesAnAddressItCannotWrite) {
  kv_address address{};
  ASSERT_EQ(kv_address_parse("lan:10.0.0.7:5000/3", &address), KV_OK);
  char small[8] = "x";
  size_t needed = 0;
  EXPECT_EQ(kv_address_format(&address, small, sizeof small, &needed), KV_ERR_BUFFER);
  EXPECT_EQ(needed, sizeof "lan:10.0.0.7:5000/3");
  EXPECT_STREQ(small, "x");

  char text[KV_HOST_TEXT + 32];
  kv_address unfilled{};  // no size: not from kv_address_parse
  EXPECT_EQ(kv_address_format(&unfilled, text, sizeof text, nullptr), KV_ERR_ARGUMENT);
  kv_address out_of_range = address;
  out_of_range.slot = KV_MAX_LAN_SLOT + 1;
  EXPECT_EQ(kv_address_format(&out_of_range, text, sizeof text, nullptr), KV_ERR_ARGUMENT);
  kv_address unterminated = address;
  std::memset(unterminated.host, 'h', sizeof unterminated.host);
  EXPECT_EQ(kv_address_format(&unterminated, text, sizeof text, nullptr), KV_ERR_ARGUMENT);
  EXPECT_EQ(kv_address_format(nullptr, text, sizeof text, nullptr), KV_ERR_ARGUMENT);
}

}  // namespace
