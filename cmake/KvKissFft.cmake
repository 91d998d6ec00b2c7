# kv_kissfft: KissFFT (float samples), the transform of the spectrum.
# Native builds link Debian's libkissfft-dev; cross builds (mingw, i686)
# compile the same release from Debian's source package, which
# scripts/bootstrap --windows or --i686 unpacks into KV_KISSFFT_SOURCE.
set(KV_KISSFFT_SOURCE "${PROJECT_SOURCE_DIR}/.deps/kissfft" CACHE PATH
  "KissFFT's source (kiss_fft.c, kiss_fftr.c) for builds without the system library")
if(NOT CMAKE_CROSSCOMPILING)
  find_package(kissfft CONFIG QUIET COMPONENTS SHARED)
endif()
if(TARGET kissfft::kissfft-float)
  add_library(kv_kissfft INTERFACE)
  target_link_libraries(kv_kissfft INTERFACE kissfft::kissfft-float)
elseif(EXISTS ${KV_KISSFFT_SOURCE}/kiss_fftr.c)
  add_library(kv_kissfft STATIC ${KV_KISSFFT_SOURCE}/kiss_fft.c ${KV_KISSFFT_SOURCE}/kiss_fftr.c)
  target_compile_definitions(kv_kissfft PUBLIC kiss_fft_scalar=float)
  target_include_directories(kv_kissfft SYSTEM PUBLIC ${KV_KISSFFT_SOURCE})
  if(NOT WIN32)
    target_link_libraries(kv_kissfft PUBLIC m)
  endif()
else()
  message(FATAL_ERROR "KissFFT not found: scripts/bootstrap installs libkissfft-dev; a cross build "
    "needs its source in ${KV_KISSFFT_SOURCE} (scripts/bootstrap --windows or --i686)")
endif()
