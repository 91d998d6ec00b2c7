# Interface targets every target of the tree links instead of repeating
# flags and paths:
#   kv_warnings       our warnings (errors with KV_WERROR)
#   kv_test_warnings  the same for test code, less the standard library's false reports
#   kv_tree           the source tree as include root ("usb/transport.h")
#   kv_public_headers include/, the public headers ("kvscope.h"), and the generated kv_version.h
add_library(kv_warnings INTERFACE)
target_compile_options(kv_warnings INTERFACE -Wall -Wextra $<$<BOOL:${KV_WERROR}>:-Werror>)
# GCC 12 at -O3 reports overlapping copies inside std::string that cannot
# happen (a known false -Wrestrict).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kv_warnings INTERFACE -Wno-restrict)
endif()

# GCC 12 at -O3 reports overlapping copies and over-long reads inside the
# standard library's inlined std::string and std::equal code in the test
# programs; they name no line of ours, so test code leaves them out.
add_library(kv_test_warning_exceptions INTERFACE)
target_compile_options(kv_test_warning_exceptions INTERFACE
  $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overread -Wno-restrict -Wno-stringop-overflow>)
add_library(kv_test_warnings INTERFACE)
target_link_libraries(kv_test_warnings INTERFACE kv_warnings kv_test_warning_exceptions)

add_library(kv_tree INTERFACE)
target_include_directories(kv_tree INTERFACE ${PROJECT_SOURCE_DIR})
# kv_version.h is written into the build tree's include/.
set(KV_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/include/kv_version.h.in ${KV_GENERATED_INCLUDE}/kv_version.h @ONLY)
add_library(kv_public_headers INTERFACE)
target_include_directories(kv_public_headers INTERFACE ${PROJECT_SOURCE_DIR}/include
  ${KV_GENERATED_INCLUDE})

# Variables that are gone: a CMakeLists that still reads one would build
# without warnings or run a test without its interpreter, so reading one
# stops the configure and names what replaces it.
set(KV_MOVED_KV_WARNINGS "link kv_warnings")
set(KV_MOVED_KV_TEST_WARNING_EXCEPTIONS "link kv_test_warnings")
set(KV_MOVED_KV_PYTHON "use Python3_EXECUTABLE")
set(KV_MOVED_KV_SYSTEM_PYTHON "use Python3_EXECUTABLE")
function(kv_moved_variable variable access)
  if(access MATCHES "READ_ACCESS")
    message(FATAL_ERROR "${variable} is gone: ${KV_MOVED_${variable}} instead")
  endif()
endfunction()
foreach(variable KV_WARNINGS KV_TEST_WARNING_EXCEPTIONS KV_PYTHON KV_SYSTEM_PYTHON)
  variable_watch(${variable} kv_moved_variable)
endforeach()
