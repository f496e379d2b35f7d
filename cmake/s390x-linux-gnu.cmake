set(CMAKE_SYSTEM_PROCESSOR s390x)
set(zeplo_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
