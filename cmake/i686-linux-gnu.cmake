# 32-bit x86: Debian calls its libraries i386, and qemu its emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(zeplo_triplet i686-linux-gnu)
set(zeplo_multiarch i386-linux-gnu)
set(zeplo_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
