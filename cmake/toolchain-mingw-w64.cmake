# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads); tests run under Wine.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# Named explicitly: the win32-threads variant has no std::thread or std::mutex in GCC 12,
# and it wins the alternatives when both are installed.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# glibc's headers give M_PI and friends (g++ defines _GNU_SOURCE); MinGW's only on request.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

# Static runtime everywhere: otherwise every binary imports libstdc++-6.dll, libgcc_s_seh-1.dll
# and libwinpthread-1.dll, which a user's PC does not have (Wine just exits with code 53).
set(_duvant_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_duvant_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_duvant_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_duvant_static}")
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()

# ctest and test discovery run the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")

# Google Benchmark has no MinGW package here.
set(DUVANT_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks in bench/")
