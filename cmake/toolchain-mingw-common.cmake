# toolchain-mingw-common.cmake - a MinGW-w64 toolchain, given its triple
# (QLFF_MINGW_TRIPLE) and the Debian packages that hold it (QLFF_MINGW_PACKAGES).
#
# A configure that goes on without the compilers caches what it finds in their
# place: the host's ar, ld and strip, and empty flags for every build type.
# A configure run after the toolchain is installed keeps them, and builds the
# DLL without -O3 -DNDEBUG. So this file stops the configure before any
# language is enabled, and refuses a cache that such a configure wrote.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QLFF_MINGW_TRIPLE})
# That this file was read: CMake reads a toolchain file only where the folder
# was first configured with it (CMakeLists.txt refuses the others).
set(QLFF_TOOLCHAIN_READ ${CMAKE_CURRENT_LIST_FILE})
# The -posix compilers have std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${QLFF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QLFF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QLFF_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QLFF_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# libgcc, libstdc++ and winpthread go inside each binary: a clean Windows has none of them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# The tools the compilers are found by, and the binutils that CMake takes the
# host's in place of when the MinGW-w64 ones are missing.
set(_qlff_missing_tools "")
foreach(_qlff_tool IN ITEMS gcc-posix g++-posix windres ar)
  unset(_qlff_tool_path)
  find_program(_qlff_tool_path NAMES ${QLFF_MINGW_TRIPLE}-${_qlff_tool} NO_CACHE)
  if(NOT _qlff_tool_path)
    list(APPEND _qlff_missing_tools ${QLFF_MINGW_TRIPLE}-${_qlff_tool})
  endif()
endforeach()
if(_qlff_missing_tools)
  list(JOIN _qlff_missing_tools ", " _qlff_missing_tools)
  list(JOIN QLFF_MINGW_PACKAGES " " _qlff_packages)
  message(FATAL_ERROR "The MinGW-w64 toolchain is not installed: no ${_qlff_missing_tools} on PATH.\n"
    "Install the Debian packages ${_qlff_packages} (apt-get install ${_qlff_packages}; scripts/test installs "
    "them), then configure again. This configure stopped before enabling a language: it cached nothing that "
    "a later one takes.")
endif()

# A cache written by a configure that ran without the toolchain: the host's ar,
# or no flags for the build type. The build type's flags are cached once, on
# the first configure, and never again, so only a fresh configure mends it.
if(NOT CMAKE_IN_TRY_COMPILE)
  set(_qlff_stale "")
  if(DEFINED CACHE{CMAKE_AR} AND NOT "$CACHE{CMAKE_AR}" MATCHES "(^|/)${QLFF_MINGW_TRIPLE}-[^/]*$")
    list(APPEND _qlff_stale "CMAKE_AR is $CACHE{CMAKE_AR}, not ${QLFF_MINGW_TRIPLE}'s")
  endif()
  string(TOUPPER "$CACHE{CMAKE_BUILD_TYPE}" _qlff_config)
  foreach(_qlff_lang IN ITEMS C CXX)
    set(_qlff_flags CMAKE_${_qlff_lang}_FLAGS_${_qlff_config})
    if(_qlff_config AND DEFINED CACHE{${_qlff_flags}} AND "$CACHE{${_qlff_flags}}" STREQUAL "")
      list(APPEND _qlff_stale "${_qlff_flags} is empty")
    endif()
  endforeach()
  if(_qlff_stale)
    list(JOIN _qlff_stale "; " _qlff_stale)
    message(FATAL_ERROR "This build folder's cache was written by a configure that found no MinGW-w64 "
      "toolchain (${_qlff_stale}), and a build from it is not the release's. Configure it afresh: "
      "add --fresh to the configure command, or remove ${CMAKE_BINARY_DIR}.")
  endif()
endif()
