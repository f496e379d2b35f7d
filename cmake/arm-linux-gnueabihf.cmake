# 32-bit ARM with hardware floating point, Debian's armhf (ARMv7), as
# uname names it on such boards.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(zeplo_triplet arm-linux-gnueabihf)
set(zeplo_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
