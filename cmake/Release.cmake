# Release.cmake - the release ZIP: what an installer engineer takes.
#
#   qlffhook-<version>-win32/
#     qlffhook.dll, qlffhook.dll.debug   the DLL (stripped) and its debug information
#     qlffhook.def                       the exports, for tools that declare them
#     include/qlffhook.h                 the host's header
#     lib/libqlffhook.dll.a              import library for MinGW
#     lib/qlffhook.lib                   import library for MSVC-style linkers
#     teskhost.exe                       runs the hook without an installer
#     teskhost-report.schema.json        the JSON Schema of teskhost's report (--json)
#     INTEGRATION.md                     how to call the hook and read its log (docs/integration.md)
#     TESKHOST.md                        teskhost's manual: its options, exit statuses, dry run, gating (docs/teskhost.md)
#     TESKHOST-REPORT.md                 the format of teskhost's report (docs/teskhost-report.md)
#     BUILD-RECORD.txt                   what built it: commit, times, tool versions
#     SHA256SUMS                         a checksum for every other file
#
# Made by `cpack` in the build folder (or `scripts/release`). The texts of
# the sources (the documents, the schema, the header, the .def) are written
# by the staging, as scripts/lib/shipped_texts.py names them. Where
# QLFF_SIGN_CERT and QLFF_SIGN_KEY are set in cpack's environment, the DLL and
# teskhost.exe are Authenticode-signed before they are zipped.

find_program(QLFF_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT QLFF_DLLTOOL)
  message(STATUS "llvm-dlltool not found: no release package (qlffhook.lib needs it)")
  return()
endif()

# The MSVC-style import library, from the same .def that the DLL is linked with.
set(QLFF_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/release/qlffhook.lib)
add_custom_command(OUTPUT ${QLFF_MSVC_IMPORT_LIB}
  COMMAND ${QLFF_DLLTOOL} -m i386 -d ${PROJECT_SOURCE_DIR}/hook/qlffhook.def -l ${QLFF_MSVC_IMPORT_LIB}
  DEPENDS ${PROJECT_SOURCE_DIR}/hook/qlffhook.def
  VERBATIM)
add_custom_target(qlffhook_msvc_import_lib ALL DEPENDS ${QLFF_MSVC_IMPORT_LIB})

# The build record: the same ZIP comes back only from the same sources, the
# same SOURCE_DATE_EPOCH and the same tools, so the ZIP says which they were.
# The tools are those of this configuration. What the sources are (commit,
# clean checkout, digest of the files: scripts/lib/source-state.py) is read
# when the ZIP is made, from the tree as it is then; every build notes what
# it built from once the binaries that the ZIP holds are built (a build that
# fails notes nothing), and the ZIP is made only when that is still the tree
# (ReleaseStaging.cmake): sources changed after the build, or after
# configuring, never go unnoticed into a record.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QLFF_BUILT_FROM ${CMAKE_BINARY_DIR}/release/built-from.txt)
add_custom_target(qlff_built_from ALL
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/lib/source-state.py ${PROJECT_SOURCE_DIR} ${QLFF_BUILT_FROM}
  BYPRODUCTS ${QLFF_BUILT_FROM}
  COMMENT "Noting what the binaries are built from"
  VERBATIM)
add_dependencies(qlff_built_from qlffhook teskhost qlffhook_msvc_import_lib)
function(qlff_first_line output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE _text ERROR_QUIET RESULT_VARIABLE _status)
  string(REGEX REPLACE "\n.*" "" _text "${_text}")
  if(NOT _status EQUAL 0 OR _text STREQUAL "")
    set(_text "unknown")
  endif()
  set(${output} "${_text}" PARENT_SCOPE)
endfunction()
get_filename_component(_ld ${QLFF_OBJCOPY} DIRECTORY)
qlff_first_line(_compiler ${CMAKE_CXX_COMPILER} --version)
qlff_first_line(_runtime ${_qlff_win32_model_cxx} --version)
qlff_first_line(_binutils ${_ld}/${QLFF_MINGW_TRIPLE}-ld --version)
qlff_first_line(_mingw dpkg-query -W -f=\${Package}\ \${Version} mingw-w64-i686-dev)
# teskhost.exe is compiled with nlohmann/json's headers.
qlff_first_line(_json dpkg-query -W -f=\${Package}\ \${Version} nlohmann-json3-dev)
# The Debian package that holds a tool, with its version: llvm-dlltool says
# no version of its own, and the compiler's says only "12-posix".
function(qlff_package_of output file)
  get_filename_component(_file ${file} REALPATH)
  qlff_first_line(_owner dpkg-query -S ${_file})
  string(REGEX REPLACE ":.*" "" _owner "${_owner}")
  qlff_first_line(_package dpkg-query -W -f=\${Package}\ \${Version} ${_owner})
  set(${output} "${_package}" PARENT_SCOPE)
endfunction()
qlff_package_of(_dlltool ${QLFF_DLLTOOL})
qlff_package_of(_compiler_package ${CMAKE_CXX_COMPILER})
file(WRITE ${CMAKE_BINARY_DIR}/release/build-tools.txt
"SOURCE_DATE_EPOCH: ${QLFF_SOURCE_DATE_EPOCH}
compiler: ${_compiler} (${_compiler_package})
C++ runtime linked into the shipped binaries: ${_runtime} (thread model win32)
binutils: ${_binutils}
MinGW-w64 runtime and headers: ${_mingw}
llvm-dlltool: ${_dlltool}
JSON library (teskhost.exe): ${_json}
CMake: ${CMAKE_VERSION}
")

install(TARGETS qlffhook RUNTIME DESTINATION . ARCHIVE DESTINATION lib)
install(TARGETS teskhost RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:qlffhook>.debug DESTINATION .)
install(FILES ${QLFF_MSVC_IMPORT_LIB} DESTINATION lib)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qlffhook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qlffhook-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Writes the build record, signs, fixes times and modes, writes SHA256SUMS:
# after staging, before zipping.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ReleaseStaging.cmake)
set(CPACK_QLFF_SOURCE_DATE_EPOCH ${QLFF_SOURCE_DATE_EPOCH})
set(CPACK_QLFF_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QLFF_BUILD_TOOLS ${CMAKE_BINARY_DIR}/release/build-tools.txt)
set(CPACK_QLFF_BUILT_FROM ${QLFF_BUILT_FROM})
set(CPACK_QLFF_PYTHON ${Python3_EXECUTABLE})
set(CPACK_QLFF_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/lib/authenticode-sign)
include(CPack)
