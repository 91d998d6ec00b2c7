# kv_shared_library(NAME EXPORTS_FILE SOURCES...)
# Builds a shared library whose dynamic symbol table holds exactly the names in
# EXPORTS_FILE (one per line, '#' comments): the version script is generated
# from that list, so the list checked by the exports test is the only source.
function(kv_shared_library name exports_file)
  file(STRINGS ${exports_file} lines)
  set(globals "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(APPEND globals "    ${line};\n")
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(GENERATE OUTPUT ${map} CONTENT "{\n  global:\n${globals}  local: *;\n};\n")
  add_library(${name} SHARED ${ARGN})
  # libNAME.so.0 is the soname other libraries and programs record.
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports_file}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  # The sanitizer runtime of a fuzz build comes with the program, not the library.
  if(NOT KV_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kvscope>)
  add_library(KVScopeSDK::${name} ALIAS ${name})
  install(TARGETS ${name} EXPORT KVScopeSDKTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
