# The Windows build's tests: the DLL's imports and exports, and the suites
# that drive the built DLL through plugMain, from the same sources as on
# Linux, run under wine (the emulator set in cmake/Windows.cmake) on a
# private prefix in the build folder. scripts/test.sh runs them under Xvfb.

# GoogleTest from Debian's source package, built with the cross compiler.
set(VEY_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VEY_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_test(NAME windows.dll_interface
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:VeyTavlin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/CheckDllInterface.cmake)

# The host suites that need nothing of Linux (no PNG files, no dlopen
# details, no unloading under LeakSanitizer).
set(VEY_WINDOWS_HOST_TESTS
  host/ContextResourcesTest.cpp
  host/FramesThroughHostTest.cpp
  host/GLContractTest.cpp
  host/LeftoverHostTest.cpp
  host/PassTimesThroughHostTest.cpp
  host/PerfLogThroughHostTest.cpp
  host/PluginBadInputTest.cpp
  host/PluginLifecycleTest.cpp
  host/PluginTableTest.cpp
  host/SoakTest.cpp
  host/StaleInputTextureTest.cpp
  host/TestSystemWindows.cpp)
add_executable(vey_host_tests ${VEY_WINDOWS_HOST_TESTS})
# The shell answers where the Documents folder is, as it does for the plugin.
target_link_libraries(vey_host_tests PRIVATE vey_host gtest_main shell32)
target_include_directories(vey_host_tests PRIVATE ${PROJECT_SOURCE_DIR})
# Beside the DLL, which it loads from its working folder as a host loads a file.
target_compile_definitions(vey_host_tests PRIVATE VEY_PLUGIN_PATH="VeyTavlin.dll")
target_link_options(vey_host_tests PRIVATE -static)
set_target_properties(vey_host_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(vey_host_tests VeyTavlin)

# A private prefix with real (not linked to $HOME) user folders and a
# Documents folder whose name is not ASCII.
set(VEY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME windows.prefix
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/prepare-prefix.sh ${VEY_WINE_PREFIX})
set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP wine_prefix)

# One process runs every suite (a cold wine start costs seconds); the pass
# timings are switched on when the library loads, so that mode is a second run.
set(VEY_WINE_ENVIRONMENT "WINEPREFIX=${VEY_WINE_PREFIX};WINEDEBUG=-all")
add_test(NAME windows.host_suites COMMAND vey_host_tests --gtest_filter=-*LeftoverHostTest*
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows.host_suites PROPERTIES FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_documents
  ENVIRONMENT "${VEY_WINE_ENVIRONMENT}" ENVIRONMENT_MODIFICATION "FX_PERF=unset:;FX_PASS_TIMES=unset:")
# The leftover-host suite compares two runs on the host's clock.
add_test(NAME windows.leftover_host_state COMMAND vey_host_tests --gtest_filter=*LeftoverHostTest*
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows.leftover_host_state PROPERTIES FIXTURES_REQUIRED wine_prefix
  ENVIRONMENT "${VEY_WINE_ENVIRONMENT};FX_DEMO_CLOCK=1")
add_test(NAME windows.pass_times_enabled_at_load
         COMMAND vey_host_tests --gtest_filter=PassTimesThroughHost*
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows.pass_times_enabled_at_load PROPERTIES FIXTURES_REQUIRED wine_prefix
  RESOURCE_LOCK wine_documents ENVIRONMENT "${VEY_WINE_ENVIRONMENT};FX_PASS_TIMES="
  ENVIRONMENT_MODIFICATION "FX_PERF=unset:")
