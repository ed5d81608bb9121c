# Cross build for macOS with zig's C and C++ toolchain, which carries the
# darwin C headers and libc++. scripts/build-mac.sh writes the two compiler
# wrappers (zig cc / zig c++ for one target, with zig's caches in the build
# folder) and builds once per architecture.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${VEY_MAC_ARCH})
set(CMAKE_C_COMPILER ${VEY_MAC_CC})
set(CMAKE_CXX_COMPILER ${VEY_MAC_CXX})
set(CMAKE_AR llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE FILEPATH "")
# No SDK here: the target in the wrappers says everything CMake would add.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEY_MAC_CC VEY_MAC_CXX VEY_MAC_ARCH)
# Linking a test program would make zig build a second libc++ in another mode.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
