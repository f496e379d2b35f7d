# Debian's MinGW-w64 cross compiler (g++-mingw-w64-x86-64); what it builds
# runs here under Wine (wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zeplo_triplet x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${zeplo_triplet}-g++)
set(CMAKE_RC_COMPILER ${zeplo_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${zeplo_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The runtimes linked in, so that zeplo.exe needs only the system's DLLs;
# and start-up code that expands wildcards, since Windows shells do not.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-static /usr/${zeplo_triplet}/lib/CRT_glob.o")
# GCC cannot keep the stack aligned for AVX spills on Windows; unaligned
# moves cost nothing on aligned data.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
