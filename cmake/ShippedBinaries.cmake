# ShippedBinaries.cmake - what qlffhook.dll and teskhost.exe get because they
# ship: they load on Windows XP SP3 and later, carry no thread library, can be
# rebuilt byte for byte, and are stripped with their debug information beside
# them. The tests run these very files.

# The oldest Windows the shipped binaries load on. They are compiled for it,
# so the Windows headers hide what it lacks (the tests take these back).
set(QLFF_WINDOWS_MINIMUM_VERSION 5.1)
set(QLFF_WINDOWS_HEADERS_VERSION -D_WIN32_WINNT=0x0501 -DWINVER=0x0501)
add_definitions(${QLFF_WINDOWS_HEADERS_VERSION})

# The -posix compilers link winpthread, which imports GetTickCount64 (Vista
# and later). Neither shipped binary uses the C++ thread library (the DLL
# starts no thread; teskhost.exe's dry run starts Win32 threads of its own,
# with CreateThread), so they link the C++ runtime built for the win32 thread
# model instead (same compiler, same ABI outside threads). An object that did
# need pthreads would fail to link.
string(REGEX REPLACE "-posix$" "-win32" _qlff_win32_model_cxx "${CMAKE_CXX_COMPILER}")
execute_process(COMMAND ${_qlff_win32_model_cxx} -print-libgcc-file-name
  OUTPUT_VARIABLE _qlff_win32_model_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _qlff_status)
if(NOT _qlff_status EQUAL 0 OR NOT EXISTS "${_qlff_win32_model_libgcc}")
  list(JOIN QLFF_MINGW_PACKAGES " " _qlff_packages)
  message(FATAL_ERROR "${_qlff_win32_model_cxx} is missing: the shipped binaries link its thread-free runtime "
    "(Debian: apt-get install ${_qlff_packages})")
endif()
get_filename_component(QLFF_WIN32_MODEL_RUNTIME_DIR "${_qlff_win32_model_libgcc}" DIRECTORY)

# Rebuilding the same commit elsewhere gives the same bytes: no build folder
# in the objects or debug information, no link time in the PE header.
# objcopy and strip stamp the time unless SOURCE_DATE_EPOCH says otherwise.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QLFF_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE QLFF_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT QLFF_SOURCE_DATE_EPOCH)
    set(QLFF_SOURCE_DATE_EPOCH 0)
  endif()
endif()
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=qlffhook-${PROJECT_VERSION}
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
add_link_options(-Wl,--no-insert-timestamp)
# Debug information for the .debug files; it does not change the code.
add_compile_options(-g)
# Each function and datum in a section of its own, so that the link of a
# shipped binary can leave out what nothing calls (--gc-sections below).
add_compile_options(-ffunction-sections -fdata-sections)

find_program(QLFF_OBJCOPY NAMES ${QLFF_MINGW_TRIPLE}-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Makes TARGET a shipped binary: the PE header of the oldest Windows, the thread-free
# runtime, and after each link its debug information split off into
# TARGET_FILE.debug, the file itself stripped and pointing at it. Its link map,
# TARGET_FILE.map, says which parts of the runtime the link took: no object of
# ours may take a type that the thread model lays out otherwise than the
# headers it was compiled with (scripts/check-thread-model.py), and the
# 32-bit suite checks that none keeps state per load or per thread
# (scripts/check-dll.py).
function(qlff_shipped_windows_binary target)
  string(REPLACE "." ";" _version "${QLFF_WINDOWS_MINIMUM_VERSION}")
  list(GET _version 0 _major)
  list(GET _version 1 _minor)
  target_link_options(${target} PRIVATE
    -no-pthread -L${QLFF_WIN32_MODEL_RUNTIME_DIR} -Wl,--gc-sections -Wl,-Map=$<TARGET_FILE:${target}>.map
    -Wl,--major-os-version,${_major},--minor-os-version,${_minor}
    -Wl,--major-subsystem-version,${_major},--minor-subsystem-version,${_minor})
  set(_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QLFF_SOURCE_DATE_EPOCH})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-thread-model.py $<TARGET_FILE:${target}>.map
    COMMAND ${_env} ${QLFF_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${_env} ${QLFF_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    # The link names the file alone: a debugger looks for it beside the binary.
    COMMAND ${_env} ${QLFF_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
