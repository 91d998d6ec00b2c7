# kv_shared_library(NAME EXPORTS_FILE SOURCES...)
# Builds a shared library whose dynamic symbol table holds exactly the names in
# EXPORTS_FILE (one per line, '#' comments): the version script is generated
# from that list, so the list checked by the exports test is the only source.
function(kv_shared_library name exports_file)
  if(WIN32)
    kv_windows_dll(${name} ${exports_file} ${ARGN})
    return()
  endif()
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
  # libNAME.so.0 is the soname other libraries and programs record; the
  # file carries the SDK's version (libNAME.so.1.0.0).
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports_file}
    VERSION ${PROJECT_VERSION} SOVERSION ${KV_DEVICE_SOVERSION})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  # The sanitizer runtime of a fuzz build comes with the program, not the library.
  if(NOT KV_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${name} PRIVATE kv_warnings)
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${KV_GENERATED_INCLUDE}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kvscope>)
  add_library(KVScopeSDK::${name} ALIAS ${name})
  # The versioned library goes to the -libs package, the development link to -dev.
  install(TARGETS ${name} EXPORT KVScopeSDKTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()

# kv_windows_dll(NAME EXPORTS_FILE SOURCES...)
# The Windows form: NAME.dll exporting the names of EXPORTS_FILE undecorated
# (32-bit __stdcall exports lose their @N), with NAME.def (name = name@N) and
# the import library NAME.lib beside it, the C++ and thread runtimes linked in.
# The linker's own import library would name the symbols without @N, which a
# __stdcall caller cannot link; dlltool rebuilds it from the decorated names,
# naming the DLL as it is written (a target may set its own OUTPUT_NAME).
function(kv_windows_dll name exports_file)
  add_library(${name} SHARED ${ARGN})
  set(def ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${name}.def)
  set(decorated ${CMAKE_CURRENT_BINARY_DIR}/${name}.decorated.def)
  set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} LINK_DEPENDS ${exports_file})
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols
    -Wl,--no-undefined -Wl,--output-def,${def})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND sed -E -e "s/^[[:space:]]+[^ ]+ = ([^ ]+) @[0-9]+.*/    \\1/"
                   -e "s/^([[:space:]]+[^ ]+) @[0-9]+.*/\\1/" ${def} > ${decorated}
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${decorated} --dllname $<TARGET_FILE_NAME:${name}>
            --output-lib $<TARGET_LINKER_FILE:${name}>
    VERBATIM)
  target_link_libraries(${name} PRIVATE kv_warnings PUBLIC kv_public_headers)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()
