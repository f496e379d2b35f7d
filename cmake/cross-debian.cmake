# A Debian cross compiler for the triplet that includes this file, the
# target's libraries through multiarch (libgtest-dev:ARCH), and qemu-user
# to run what is built, the tests included. Where Debian's library
# directory or the emulator is named otherwise than the compiler's
# triplet and the processor, the file says so in zeplo_multiarch and
# zeplo_qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${zeplo_triplet}-g++)
if(NOT DEFINED zeplo_multiarch)
  set(zeplo_multiarch ${zeplo_triplet})
endif()
if(NOT DEFINED zeplo_qemu)
  set(zeplo_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${zeplo_multiarch})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The programs run on the target's C library as multiarch installs it
# (libc6:ARCH, libstdc++6:ARCH) where it is there, else on the cross
# compiler's: never on a mix of the two, which hangs in fork(). The cross
# compiler's libraries are searched before those the loader's cache
# names, which on x86-64 include the 32-bit x86 C library of libc6-i386
# (brought by clang's runtime libraries). The target's C library alone,
# without its C++ library, is what a cross build of a Debian package
# installs: the tests' programs then take both from the cross compiler.
if(EXISTS /lib/${zeplo_multiarch}/libc.so.6 AND
    EXISTS /usr/lib/${zeplo_multiarch}/libstdc++.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zeplo_qemu} -L /)
  set(zeplo_native ${zeplo_loader})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zeplo_qemu} -L /usr/${zeplo_triplet}
    -E LD_LIBRARY_PATH=/lib)
  set(zeplo_native /usr/${zeplo_triplet}${zeplo_loader} --library-path
    /usr/${zeplo_triplet}/lib)
endif()
# The same libraries, on this kernel itself, where the triplet names the
# loader that runs its programs there.
if(NOT DEFINED zeplo_loader)
  unset(zeplo_native)
endif()
