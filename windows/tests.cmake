# The GoogleTest suites that need nothing of Linux, built as Windows executables. Each runs as
# one CTest test (one Wine process a suite keeps the stage short).
enable_testing()
if(NOT LMX_GTEST_SOURCE)
  message(FATAL_ERROR "LMX_GTEST_SOURCE must name the GoogleTest sources")
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# GoogleTest's own sources are not held to our warning flags.
add_subdirectory(${LMX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -Wno-error)
endforeach()

set(lmx_tests ${lmx_root}/tests)

# lmx_windows_test(name SOURCES ... LIBS ... [LINUX_ONLY test patterns...]): LINUX_ONLY names
# the tests of a suite that check the Linux stand-in itself (its seams, its paths, its code
# page); they are left out here.
function(lmx_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LINUX_ONLY" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${lmx_tests}/)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  set(filter)
  if(T_LINUX_ONLY)
    list(JOIN T_LINUX_ONLY ":" excluded)
    set(filter --gtest_filter=-${excluded})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${filter})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "LMX_TEST_DATA=${lmx_tests}/data")
endfunction()

lmx_windows_test(platform_base_tests SOURCES platform/guid_test.cpp platform/memory_test.cpp
                 platform/memory_limit_test.cpp LIBS lmx_platform_base)
lmx_windows_test(imaging_tests
  SOURCES imaging/copy_test.cpp imaging/filters_test.cpp imaging/mask_ops_test.cpp
  LIBS lmx_imaging)
lmx_windows_test(flame_tests
  SOURCES flame/noise_test.cpp flame/flame_field_test.cpp flame/ripple_test.cpp
  LIBS lmx_flame)
lmx_windows_test(render_tables_tests SOURCES render_tables/palette_test.cpp LIBS lmx_render)
lmx_windows_test(platform_surface_test SOURCES platform/surface_test.cpp LIBS lmx_surface)
lmx_windows_test(render_composite_test SOURCES render/composite_test.cpp
                 LIBS lmx_render lmx_surface)
lmx_windows_test(render_pipeline_test SOURCES render/pipeline_test.cpp
                 LIBS lmx_render lmx_surface)
# The surface stages reach a surface's pixels through the module's lock.
target_sources(render_composite_test PRIVATE ${lmx_root}/module/surface_lock.cpp)
target_sources(render_pipeline_test PRIVATE ${lmx_root}/module/surface_lock.cpp)

# Reference frames: the pictures are read with the host's zlib decoder.
find_package(ZLIB REQUIRED)
add_library(lmx_test_pictures STATIC ${lmx_tests}/support/win32/png_file.cpp
            ${lmx_tests}/support/reference_frames.cpp ${lmx_root}/media/png/png_decode.cpp)
target_link_libraries(lmx_test_pictures PUBLIC lmx_imaging ZLIB::ZLIB)
lmx_windows_test(imaging_vector_tests SOURCES imaging/vectors_test.cpp
                 LIBS lmx_imaging lmx_test_pictures)
lmx_windows_test(flame_vector_tests SOURCES flame/vectors_test.cpp
                 LIBS lmx_flame lmx_test_pictures)

# The module under the platform's COM runtime and registry. It registers the module itself and
# removes it again, so it runs alone.
add_executable(com_runtime_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/com_runtime_test.cpp
               ${lmx_root}/abi/ids.cpp)
target_link_libraries(com_runtime_test PRIVATE lmx_platform_base ole32 uuid gtest gtest_main)
add_dependencies(com_runtime_test lmxfire)
add_test(NAME com_runtime_test COMMAND com_runtime_test)
set_tests_properties(com_runtime_test PROPERTIES RUN_SERIAL TRUE
                     ENVIRONMENT "LMX_WIN_MODULE=$<TARGET_FILE:lmxfire>")

# The module's suites, over the platform's own COM runtime and code pages.
add_library(lmx_test_host STATIC ${lmx_tests}/support/test_host.cpp)
target_link_libraries(lmx_test_host PUBLIC lmx_module lmx_test_pictures)
# The suites whose every test asks the platform, not a seam of the stand-in: the string,
# block and reporter suites inject strings, registries and COM nesting through such seams.
lmx_windows_test(module_tests SOURCES module/renderer_test.cpp module/param_blocks_test.cpp
                 LIBS lmx_test_host
                 # the fixture's module handle and strings are injected through the stand-in
                 LINUX_ONLY ParamBlocksTest.LongEffectNamesAreCutToTheNameField
                            ParamBlocksTest.FreshModuleWritesTheDefaults)
target_sources(module_tests PRIVATE ${lmx_root}/resources/win32/lmxfire.rc)
lmx_windows_test(module_com_tests SOURCES module_com/server_test.cpp module_com/effect_test.cpp
                 LIBS lmx_test_host
                 # the running program from /proc; Linux paths in UTF-8 as the ANSI code page
                 LINUX_ONLY EffectTest.ModuleDirectoryAndHelpFileComeFromTheModulesOwnPath
                            ModulePaths.SplitsAsTheRuntimeSplitsPaths)
lmx_windows_test(render_vectors_test SOURCES render/vectors_test.cpp LIBS lmx_test_host lmx_surface)
target_sources(module_com_tests PRIVATE ${lmx_root}/resources/win32/lmxfire.rc)

# The module file's resources against the compiled-in tables.
lmx_windows_test(resources_test LIBS lmx_resources lmx_platform version)
target_sources(resources_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/resources_test.cpp
               ${lmx_root}/resources/win32/lmxfire.rc)

# The real module file's panel in a host window, through real messages (needs a display).
add_library(lmx_user_input STATIC ${lmx_root}/platform/user_input.cpp)
target_link_libraries(lmx_user_input PUBLIC lmx_platform)
lmx_windows_test(panel_runtime_test LIBS lmx_test_host lmx_user_input)
target_sources(panel_runtime_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/panel_runtime_test.cpp)
add_dependencies(panel_runtime_test lmxfire)
# The panel as drawn is left in the build tree (panel.png) for people to look at.
set_property(TEST panel_runtime_test APPEND PROPERTY ENVIRONMENT
             "LMX_WIN_MODULE=$<TARGET_FILE:lmxfire>" "LMX_PANEL_PNG=${CMAKE_BINARY_DIR}/panel.png")

# The surface pipeline on real DirectDraw system-memory surfaces.
lmx_windows_test(ddraw_surface_test LIBS lmx_render lmx_surface)
target_sources(ddraw_surface_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/ddraw_surface_test.cpp
               ${lmx_root}/module/surface_lock.cpp)

# The panel suites, over the platform's own windows and dialogs.
# The window layer's own contract suite is the stand-in's and stays on Linux.
lmx_windows_test(panel_tests SOURCES panel/fire_panel_test.cpp panel/effect_panel_test.cpp
                 LIBS lmx_panel lmx_test_host lmx_user_input
                 # counts the stand-in's windows among the allocations of the seam
                 LINUX_ONLY PanelTest.CreationFailsCleanlyWhenMemoryRunsOut)
target_sources(panel_tests PRIVATE ${lmx_root}/resources/win32/lmxfire.rc)
