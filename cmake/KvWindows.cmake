# Settings of the Windows (mingw-w64) build, included from the top level.
# kvsim's USB front end is a Unix socket and Velkor needs Qt, which Debian
# does not ship for mingw: both stay Linux-only.
list(REMOVE_ITEM KV_MODULES sim)
set(KV_BUILD_TOOL OFF CACHE BOOL "" FORCE)
set(KV_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# The libraries and programs need nothing beside them but each other: the
# C++, gcc and winpthread runtimes are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# No PIC on Windows; keep the PE files free of the -fPIC warning.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
# -O2 as in the Linux build: GCC 12 at -O3 reports overlaps that cannot happen
# inside the standard library's inlined std::string code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
