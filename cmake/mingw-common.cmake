# Shared part of the mingw-w64 toolchain files; ZORVELT_MINGW_TRIPLE is set.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVELT_MINGW_TRIPLE})
if(ZORVELT_STATIC_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZORVELT_STATIC_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the binaries need from the compiler's run-time goes inside them:
# no libgcc_s, libstdc++ or libwinpthread DLL beside the plug-in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC 12 reports a false -Wrestrict inside libstdc++'s std::string
# concatenation when it inlines it for a 32-bit target (GCC bug 105329).
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-restrict")

# GCC cannot keep the Windows stack 32-byte aligned for spilled AVX registers
# (GCC bug 54412), so the run-time-selected AVX kernels could fault on an
# aligned spill; the assembler turns aligned vector moves into unaligned ones,
# which cost nothing on aligned data.
string(APPEND CMAKE_C_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")
