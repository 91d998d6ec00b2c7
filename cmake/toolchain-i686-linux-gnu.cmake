# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu): the
# libraries, kvsim and their tests, built lean (no Qt, libpng or libusb, none
# of which is installed for i386). The programs load the cross compiler's own
# runtime (/usr/i686-linux-gnu/lib), so they need no i386 packages to start;
# they run natively where the kernel starts 32-bit programs, else under
# qemu-i386 (Debian's qemu-user), a 64-bit process that needs no kernel support.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KV_CROSS_TRIPLE i686-linux-gnu)
set(KV_CROSS_RUNTIME /usr/${KV_CROSS_TRIPLE}/lib)

set(CMAKE_C_COMPILER ${KV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KV_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,--dynamic-linker=${KV_CROSS_RUNTIME}/ld-linux.so.2 -Wl,-rpath,${KV_CROSS_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath,${KV_CROSS_RUNTIME}")

set(KV_LEAN ON CACHE BOOL "" FORCE)

execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/kernel-runs-32bit
  RESULT_VARIABLE KV_KERNEL_RUNS_32BIT)
if(KV_KERNEL_RUNS_32BIT EQUAL 0)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
else()
  find_program(KV_QEMU_I386 qemu-i386)
  if(NOT KV_QEMU_I386)
    message(FATAL_ERROR "this kernel starts no 32-bit programs and qemu-i386 is missing "
      "(scripts/bootstrap --i686 installs it)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_QEMU_I386})
endif()
