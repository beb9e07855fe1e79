# toolchain-mingw-i686.cmake - 32-bit Windows with Debian's MinGW-w64 (posix thread model).
set(QLFF_MINGW_TRIPLE i686-w64-mingw32)
# g++-mingw-w64-i686 brings both thread models' compilers: the -posix ones build,
# the shipped binaries link the -win32 one's runtime (ShippedBinaries.cmake).
set(QLFF_MINGW_PACKAGES g++-mingw-w64-i686 binutils-mingw-w64-i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
