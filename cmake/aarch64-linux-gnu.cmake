set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zeplo_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
