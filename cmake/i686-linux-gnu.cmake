# 32-bit x86: Debian calls its libraries i386, and qemu its emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(zeplo_triplet i686-linux-gnu)
set(zeplo_multiarch i386-linux-gnu)
set(zeplo_qemu qemu-i386)
# An x86-64 kernel may run its programs itself, on every finder the
# processor has: qemu passes on no AVX-512.
set(zeplo_loader /lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
