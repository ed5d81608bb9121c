# The Windows build: GLEW compiled from its source (Debian has no mingw GLEW;
# scripts/build-windows.sh fetches the source) and the system's opengl32.
# Tools and benchmarks need Linux libraries and stay out.
set(VEY_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked GLEW 2.2 source (holds src/glew.c)")
if(NOT EXISTS "${VEY_GLEW_SOURCE_DIR}/src/glew.c")
  message(FATAL_ERROR "VEY_GLEW_SOURCE_DIR must name an unpacked GLEW 2.2 source; "
                      "scripts/build-windows.sh fetches one")
endif()
add_library(vey_glew STATIC "${VEY_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(vey_glew SYSTEM PUBLIC "${VEY_GLEW_SOURCE_DIR}/include")
target_compile_definitions(vey_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Its own code, built as shipped: its warnings are not ours to act on.
target_compile_options(vey_glew PRIVATE -w)
target_link_libraries(vey_glew PUBLIC opengl32)
add_library(GLEW::GLEW ALIAS vey_glew)

set(VEY_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(VEY_BUILD_FUZZER OFF CACHE BOOL "" FORCE)
set(VEY_SANITIZE OFF CACHE BOOL "" FORCE)
# Test programs run under emulation (wine 8 runs 64-bit programs as "wine").
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
