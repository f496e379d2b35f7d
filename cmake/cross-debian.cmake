# A Debian cross compiler for the triplet that includes this file, the
# target's libraries through multiarch (libgtest-dev:ARCH), and qemu-user
# to run what is built, the tests included.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${zeplo_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${zeplo_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The programs run on the target's C library as multiarch installs it
# (libc6:ARCH, libstdc++6:ARCH) where it is there, else on the cross
# compiler's: never on a mix of the two, which hangs in fork().
if(EXISTS /lib/${zeplo_triplet}/libc.so.6)
  set(zeplo_runtime /)
else()
  set(zeplo_runtime /usr/${zeplo_triplet})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}
  -L ${zeplo_runtime})
