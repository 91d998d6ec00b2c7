# 32-bit Windows with Debian's mingw-w64; Wine's 32-bit loader runs the programs.
set(KV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KV_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
