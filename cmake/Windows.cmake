# The Windows build: GLEW compiled from its source and the system's opengl32.
# Tools and benchmarks need Linux libraries and stay out.
include(${CMAKE_CURRENT_LIST_DIR}/GlewFromSource.cmake)
target_link_libraries(vey_glew PUBLIC opengl32)

set(VEY_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_FUZZER OFF CACHE BOOL "" FORCE)
set(VEY_SANITIZE OFF CACHE BOOL "" FORCE)
# Test programs run under emulation (wine 8 runs 64-bit programs as "wine").
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
