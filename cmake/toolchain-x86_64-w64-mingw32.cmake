# 64-bit Windows with Debian's mingw-w64; Wine's 64-bit loader runs the programs.
set(KV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KV_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
