# Cross build for 32-bit Windows with the posix thread model of mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(KSVRA_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
