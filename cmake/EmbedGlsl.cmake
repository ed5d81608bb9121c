# Turns GLSL files into headers the code includes, run on the build machine
# (cmake -P), so every build, cross builds included, gets the same text.
#
#   cmake -DSOURCE_DIR=<root> -DOUTPUT_DIR=<dir> -DFILES=<a.glsl|b.glsl|...> -P EmbedGlsl.cmake
#
# FILES are paths under SOURCE_DIR. folder/Name.glsl becomes
# OUTPUT_DIR/folder/Name.glsl.h defining `folder::kName` (folders nest as
# namespaces) as a char array holding the file's text, in which:
#  - a line #include "other/File.glsl" (a path under SOURCE_DIR) is replaced
#    by that file's text, expanded the same way; a file already included
#    into the same text is left out the second time;
#  - #line markers number every line as in its own file. GLSL names a source
#    by a number only, and some compilers (Mesa) give most messages source 0
#    whatever the markers said, so the file's number goes into the line
#    numbers as well: line n of the file with number f is f * 100000 + n.
#    Files are numbered in the order of FILES, from 1; each marker ends with a
#    comment naming its file, from which gl/Shader.cpp puts the names and the
#    files' own line numbers back into the compiler's messages.
# A file's #version line, when it has one, stays its first line. A file
# without one is a piece the code joins to others at run time: its text starts
# and ends with a line break, so its markers start lines wherever it is
# joined. A header is written only when its text changed, so editing one file
# rebuilds only what includes it.
cmake_minimum_required(VERSION 3.20)

# The number GLSL knows a file by: its place in FILES, from 1.
function(vey_glsl_number path out)
  list(FIND files "${path}" index)
  if(index LESS 0)
    message(FATAL_ERROR "${path} is included but not one of the GLSL files embedded")
  endif()
  math(EXPR number "${index} + 1")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# A marker: the next line is line `line` of the file numbered `number`.
function(vey_glsl_marker line number path out)
  math(EXPR encoded "${number} * 100000 + ${line}")
  set(${out} "#line ${encoded} ${number} // ${path}\n" PARENT_SCOPE)
endfunction()

function(vey_glsl_newlines text out)
  string(REGEX MATCHALL "\n" breaks "${text}")
  list(LENGTH breaks count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(vey_glsl_expand path included out)
  if(NOT EXISTS "${SOURCE_DIR}/${path}")
    message(FATAL_ERROR "GLSL file not found: ${path}${included}")
  endif()
  file(READ "${SOURCE_DIR}/${path}" text)
  vey_glsl_newlines("${text}" length)
  if(length GREATER 99990)
    message(FATAL_ERROR "${path}: too long for its line numbers")
  endif()
  vey_glsl_number("${path}" number)
  set(result "")
  set(line 1)
  if(text MATCHES "^#version[^\n]*\n")
    if(NOT included STREQUAL "")
      message(FATAL_ERROR "${path}: an included file has no #version line${included}")
    endif()
    set(result "${CMAKE_MATCH_0}")
    string(LENGTH "${CMAKE_MATCH_0}" skip)
    string(SUBSTRING "${text}" ${skip} -1 text)
    set(line 2)
  endif()
  vey_glsl_marker(${line} ${number} "${path}" marker)
  string(APPEND result "${marker}")
  while(text MATCHES "(^|\n)[ \t]*#include[ \t]+\"([^\"]+)\"[^\n]*\n?")
    set(directive "${CMAKE_MATCH_0}")
    set(target "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "\n")
      string(SUBSTRING "${directive}" 1 -1 directive)
    endif()
    string(FIND "${text}" "${directive}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${directive}" length)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${text}" ${rest} -1 text)
    vey_glsl_newlines("${before}" lines)
    math(EXPR line "${line} + ${lines} + 1")
    string(APPEND result "${before}")
    get_property(seen GLOBAL PROPERTY VEY_GLSL_SEEN)
    if(NOT target IN_LIST seen)
      set_property(GLOBAL APPEND PROPERTY VEY_GLSL_SEEN "${target}")
      vey_glsl_expand("${target}" "${included}, included from ${path}" inner)
      string(APPEND result "${inner}")
    endif()
    if(NOT text STREQUAL "")
      vey_glsl_marker(${line} ${number} "${path}" marker)
      string(APPEND result "${marker}")
    endif()
  endwhile()
  string(APPEND result "${text}")
  if(NOT result MATCHES "\n$")
    string(APPEND result "\n")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" files "${FILES}")
# A header whose file is gone goes too, so nothing still compiles against it.
file(GLOB_RECURSE headers RELATIVE "${OUTPUT_DIR}" "${OUTPUT_DIR}/*.glsl.h")
foreach(header IN LISTS headers)
  string(REGEX REPLACE "\\.h$" "" path "${header}")
  if(NOT path IN_LIST files)
    file(REMOVE "${OUTPUT_DIR}/${header}")
  endif()
endforeach()
list(LENGTH files count)
if(count GREATER 21000)
  message(FATAL_ERROR "more GLSL files than line numbers can tell apart")
endif()
foreach(path IN LISTS files)
  set_property(GLOBAL PROPERTY VEY_GLSL_SEEN "${path}")
  vey_glsl_expand("${path}" "" text)
  if(NOT text MATCHES "^#version")
    set(text "\n${text}")
  endif()
  if(text MATCHES "\\)glsl\"")
    message(FATAL_ERROR "${path}: holds the text that ends the embedded string")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(stem "${path}" NAME_WE)
  string(REPLACE "/" "::" namespace "${folder}")
  set(header "// Made from ${path} by cmake/EmbedGlsl.cmake; edit that file, not this one.\n")
  string(APPEND header "#pragma once\n\nnamespace ${namespace} {\n\n")
  string(APPEND header "inline constexpr char k${stem}[] = R\"glsl(${text})glsl\";\n\n}  // namespace ${namespace}\n")
  set(output "${OUTPUT_DIR}/${path}.h")
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL header)
    file(WRITE "${output}" "${header}")
  endif()
endforeach()
