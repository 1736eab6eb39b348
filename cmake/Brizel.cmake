# Helpers shared by every folder's CMakeLists.
#
# A subsystem folder is one static library. Its sources are the folder's *.cpp files; files named
# *_sse.cpp hold the Acc (SSE) kernels and are the only ones compiled with -msse3, so no helper shared
# with scalar code is ever built with SSE3 enabled; likewise *_avx2.cpp, the few kernels with an AVX2 tier
# (reached only where the processor has it), are the only ones built with -mavx2. Headers named *_sse.h
# (inline intrinsics helpers) may only be included from such files. Every public header also gets a generated
# translation unit that includes it alone, so headers keep standing on their own.

include(GoogleTest)

set(BZ_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)
set(BZ_SSE_FLAGS -msse3)
set(BZ_AVX2_FLAGS -mavx2)

# bz_add_library(<target> <folder relative to src> [EXCLUDE <file>...] [LINK <public deps>...] [PRIVATE_LINK <deps>...])
function(bz_add_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK;PRIVATE_LINK" ${ARGN})
  set(dir ${BZ_SOURCE_ROOT}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${excluded})
    list(REMOVE_ITEM headers ${dir}/${excluded})
  endforeach()
  bz_add_library_from_files(${target} SOURCES ${sources} HEADERS ${headers}
                            LINK ${ARG_LINK} PRIVATE_LINK ${ARG_PRIVATE_LINK})
endfunction()

# bz_add_library_from_files(<target> SOURCES ... [HEADERS ...] [LINK ...] [PRIVATE_LINK ...])
function(bz_add_library_from_files target)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;LINK;PRIVATE_LINK" ${ARGN})
  set(sse_sources ${ARG_SOURCES})
  list(FILTER sse_sources INCLUDE REGEX "_sse\\.cpp$")
  set_source_files_properties(${sse_sources} PROPERTIES COMPILE_OPTIONS "${BZ_SSE_FLAGS}")
  set(avx2_sources ${ARG_SOURCES})
  list(FILTER avx2_sources INCLUDE REGEX "_avx2\\.cpp$")
  set_source_files_properties(${avx2_sources} PROPERTIES COMPILE_OPTIONS "${BZ_AVX2_FLAGS}")

  # Header self-check: one generated file per header, compiled into an object library.
  set(checks "")
  foreach(header IN LISTS ARG_HEADERS)
    file(RELATIVE_PATH rel ${BZ_SOURCE_ROOT} ${header})
    string(REPLACE "/" "_" flat ${rel})
    string(REPLACE ".h" ".cpp" flat ${flat})
    set(check ${CMAKE_BINARY_DIR}/header_selfcheck/${flat})
    if(NOT EXISTS ${check})
      file(WRITE ${check} "#include \"${rel}\"\n")
    endif()
    if(header MATCHES "_sse\\.h$")
      set_source_files_properties(${check} PROPERTIES COMPILE_OPTIONS "${BZ_SSE_FLAGS}")
    endif()
    list(APPEND checks ${check})
  endforeach()

  set(sources ${ARG_SOURCES})
  if(NOT sources)
    # A subsystem whose first module has not arrived yet still exists as a target.
    set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${target}.cpp)
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "// ${target} has no modules yet.\n")
    endif()
    set(sources ${placeholder})
  endif()
  add_library(${target} STATIC ${sources} ${ARG_HEADERS})
  target_include_directories(${target} PUBLIC ${BZ_SOURCE_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  if(checks)
    add_library(${target}_header_selfcheck OBJECT ${checks})
    target_link_libraries(${target}_header_selfcheck PRIVATE ${target})
  endif()
endfunction()

# bz_add_tests(<name> <folder relative to tests> LINK <targets>... [LABELS <labels>...] [NEEDS_FFMPEG])
# One GoogleTest executable per folder: tests/<folder>/*_test.cpp, registered with CTest under a label.
# NEEDS_FFMPEG: its tests make or check movies with ffmpeg and ffprobe, so they require the fixture that
# finds both tools (tests/CMakeLists.txt); without them CTest reports the tests as not run, a failure.
function(bz_add_tests name folder)
  cmake_parse_arguments(ARG "NEEDS_FFMPEG" "" "LINK;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_test.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/${folder}/*_test_sse.cpp)
  if(NOT sources)
    return()
  endif()
  set(sse_sources ${sources})
  list(FILTER sse_sources INCLUDE REGEX "_sse\\.cpp$")
  set_source_files_properties(${sse_sources} PROPERTIES COMPILE_OPTIONS "${BZ_SSE_FLAGS}")
  add_executable(${name} ${sources} ${BZ_SANITIZER_OPTIONS_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} bz_test_support GTest::gmock GTest::gtest_main)
  # Test programs cost most of a clean build: their many small bodies are cheap to run but slow to optimise
  # and describe for the debugger at -O2 -g. -Og keeps them debuggable and builds them about a third faster;
  # the libraries they test (and the test support libraries) keep the build type's flags. A precompiled
  # header for GoogleTest does not pay: with debug information it is over 100 MB, and loading it into every
  # file costs more than parsing the headers it saves.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    string(REPLACE "/" "_" labels ${folder})
  endif()
  set(fixtures "")
  if(ARG_NEEDS_FFMPEG)
    set(fixtures FIXTURES_REQUIRED ffmpeg_tools)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${BZ_TEST_DISCOVERY_TIMEOUT}
                       PROPERTIES LABELS "${labels}" ENVIRONMENT "BZ_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${fixtures})
endfunction()

# bz_report_gtest_skips(<test>...)
# For the CTest entries that run a GoogleTest program themselves (gtest_discover_tests marks its own): an entry
# whose tests were all skipped is reported as skipped rather than passed. Only then: GoogleTest lists failed
# tests after the skipped ones, and its count of passed tests is not 0 when one passed, so a skip never hides
# a failure or a pass.
function(bz_report_gtest_skips)
  set_tests_properties(${ARGN} PROPERTIES SKIP_REGULAR_EXPRESSION
                       "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
endfunction()

# bz_add_bench(<name> <folder relative to bench> LINK <targets>...)
function(bz_add_bench name folder)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/${folder}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} bz_test_support benchmark::benchmark_main)
endfunction()

# bz_check_no_widgets(<target>...)
# Fails the configuration when one of the targets reaches Qt6::Widgets through its link libraries (direct or
# transitive): the libraries below the toolkit must build and test without a display.
function(bz_check_no_widgets)
  foreach(target IN LISTS ARGN)
    set(queue ${target})
    set(seen "")
    set(path_of_${target} ${target})
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen OR NOT TARGET ${current})
        continue()
      endif()
      list(APPEND seen ${current})
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        set(current_links ${aliased})
      else()
        set(current_links "")
        get_target_property(type ${current} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(links ${current} LINK_LIBRARIES)
          if(links)
            list(APPEND current_links ${links})
          endif()
        endif()
        get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
        if(interface_links)
          list(APPEND current_links ${interface_links})
        endif()
      endif()
      foreach(link IN LISTS current_links)
        # $<LINK_ONLY:x> and similar wrappers name the target inside them.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(link STREQUAL "Qt6::Widgets" OR link STREQUAL "Qt::Widgets")
          message(FATAL_ERROR "${target} links Qt Widgets (${path_of_${current}} -> ${link}); "
                              "libraries below the toolkit must not. Move the module that needs windows "
                              "into a target above the toolkit.")
        endif()
        if(NOT DEFINED path_of_${link})
          set(path_of_${link} "${path_of_${current}} -> ${link}")
        endif()
        list(APPEND queue ${link})
      endforeach()
    endwhile()
  endforeach()
endfunction()
