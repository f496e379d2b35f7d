# A Debian cross compiler for the triplet that includes this file, the
# target's libraries through multiarch (libgtest-dev:ARCH), and qemu-user
# to run what is built, the tests included.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${zeplo_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${zeplo_triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}
  -L /usr/${zeplo_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
