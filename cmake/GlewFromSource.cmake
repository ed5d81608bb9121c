# GLEW 2.2 compiled from its source (Debian packages GLEW only for Linux;
# scripts/fetch-glew.sh fetches the source), linked in statically and without
# GLU.
set(VEY_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked GLEW 2.2 source (holds src/glew.c)")
if(NOT EXISTS "${VEY_GLEW_SOURCE_DIR}/src/glew.c")
  message(FATAL_ERROR "VEY_GLEW_SOURCE_DIR must name an unpacked GLEW 2.2 source; "
                      "scripts/fetch-glew.sh fetches one")
endif()
add_library(vey_glew STATIC "${VEY_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(vey_glew SYSTEM PUBLIC "${VEY_GLEW_SOURCE_DIR}/include")
target_compile_definitions(vey_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Its own code, built as shipped: its warnings are not ours to act on.
target_compile_options(vey_glew PRIVATE -w)
add_library(GLEW::GLEW ALIAS vey_glew)
