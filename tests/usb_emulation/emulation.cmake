# kv_usb_emulation: instruments on an emulated USB bus (umockdev), for the
# umockdev tests and the libusb benchmark. Included once by either.
if(TARGET kv_usb_emulation)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET GLOBAL umockdev-1.0)
set(KV_USB_EMULATION_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(kv_usb_emulation STATIC ${KV_USB_EMULATION_DIR}/descriptors.cpp
  ${KV_USB_EMULATION_DIR}/emulated_instrument.cpp ${KV_USB_EMULATION_DIR}/emulated_kvsim.cpp
  ${KV_USB_EMULATION_DIR}/testbed.cpp)
target_link_libraries(kv_usb_emulation PUBLIC kv_tree)
target_link_libraries(kv_usb_emulation PRIVATE kv_warnings)
target_link_libraries(kv_usb_emulation PUBLIC kv_sim kv_common PkgConfig::UMOCKDEV)
