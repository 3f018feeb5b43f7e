# Cross-compiling for Windows with Debian's mingw-w64 compilers against a static Qt.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/KdMingwToolchain.cmake
#         -DKD_MINGW_ARCH=i686|x86_64 -DKD_QT_PREFIX=<static Qt for that architecture> ...
#
# scripts/build-windows.sh passes both. The posix thread model is required:
# the default win32 one has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT KD_MINGW_ARCH)
    set(KD_MINGW_ARCH i686)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${KD_MINGW_ARCH})
set(KD_MINGW_TRIPLET ${KD_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${KD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KD_MINGW_TRIPLET}-windres)

# Variables a toolchain file reads must be passed on to try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KD_MINGW_ARCH KD_QT_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KD_QT_PREFIX} /usr/${KD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers from the Windows prefix only (libdeflate), never with the
# host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${KD_QT_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One executable, nothing beside it: the C and C++ runtimes and winpthread
# linked in. Every function and object in a section of its own, and the
# linker drops the sections nothing reaches: Qt is built the same way
# (scripts/qt-windows.sh), so only what the program uses of it is linked.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
# Release executables ship without symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
