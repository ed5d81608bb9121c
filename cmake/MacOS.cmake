# The macOS build: one architecture's slice of VeyTavlin.bundle. GLEW is
# compiled from its source and finds every GL entry point in the OpenGL
# framework at run time, so nothing links against a framework. zig's linker
# ignores -bundle and exports every symbol, so LLVM's ld64 links the slice:
# libc++ and libc++abi (built by zig for this target) go inside, libSystem is
# the only library loaded, and the two FFGL entry points the only exports.
include(${CMAKE_CURRENT_LIST_DIR}/GlewFromSource.cmake)

set(VEY_MAC_MINIMUM "" CACHE STRING "Oldest macOS the slice runs on")
set(VEY_MAC_RUNTIME "" CACHE STRING "zig's static libc++ and libc++abi for this target")
set(VEY_MAC_LIBSYSTEM "" CACHE FILEPATH "zig's libSystem.tbd")
foreach(required VEY_MAC_ARCH VEY_MAC_MINIMUM VEY_MAC_RUNTIME VEY_MAC_LIBSYSTEM)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set; scripts/build-mac.sh sets it")
  endif()
endforeach()
find_program(VEY_LD64 ld64.lld-19 REQUIRED)

set(CMAKE_CXX_CREATE_SHARED_MODULE "${VEY_LD64} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# SHELL: keeps each option's arguments together (CMake drops repeated words);
# the SDK version given is the minimum: no newer SDK behaviour is asked for.
set(VEY_MAC_LINK_OPTIONS
  "SHELL:-arch ${VEY_MAC_ARCH}"
  "SHELL:-platform_version macos ${VEY_MAC_MINIMUM} ${VEY_MAC_MINIMUM}"
  "SHELL:-exported_symbols_list ${CMAKE_CURRENT_SOURCE_DIR}/plugin/exports-macos.txt"
  -bundle -dead_strip -adhoc_codesign
  # Local symbols left out: nearly half the file, and of no use to a host.
  -x)
set(VEY_MAC_LINK_LIBRARIES ${VEY_MAC_RUNTIME} ${VEY_MAC_LIBSYSTEM})

# Only the plugin is built: the host library, tools and tests need a Mac's GL.
set(VEY_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_FUZZER OFF CACHE BOOL "" FORCE)
set(VEY_SANITIZE OFF CACHE BOOL "" FORCE)
