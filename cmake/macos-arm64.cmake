set(CMAKE_SYSTEM_PROCESSOR arm64)
set(zeplo_zig_target aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
