# Shared build settings for every target of the suite.
add_library(md_options INTERFACE)
target_compile_options(md_options INTERFACE -Wall -Wextra)
target_include_directories(md_options INTERFACE ${PROJECT_SOURCE_DIR})
if(MD_SANITIZE)
  target_compile_options(md_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(md_options INTERFACE -fsanitize=address,undefined)
endif()
if(MD_FUZZ)
  # Coverage for the fuzzer, and the sanitizers in every library, so that a
  # bad read or write anywhere under a fuzz target is a finding.
  target_compile_options(md_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(md_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
endif()

# md_library(NAME [SHARED] SOURCES... [DEPS ...]): one library per folder.
# Platform layers whose state must exist once per process, also when a
# library loaded by name uses them, are shared libraries.
function(md_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC md_options ${ARG_DEPS})
endfunction()

# A library whose class modules register themselves with the class registry
# from static initialisers: the anchor symbol pulls its registration module
# into every program that links it, unless the program sets its property
# MD_NO_CLASS_ANCHORS (one that uses none of the library's classes and
# wants only the functions it calls, and none of the shared libraries
# those classes need).
function(md_class_anchor name symbol)
  target_link_options(${name} INTERFACE
                      "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:MD_NO_CLASS_ANCHORS>>>:LINKER:--undefined=${symbol}>")
endfunction()

# md_test(NAME LABEL SOURCES... DEPS ... [LOCK resource]): one GoogleTest
# executable per library. Tests of one LOCK never run at the same time.
function(md_test name label)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE md_options ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE MD_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # Test programs need no speed but quick builds: the release build with
  # debug info compiles them at -Og.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g>)
  # Test programs stay out of the user's session: a test that wants one
  # makes its own.
  set(props LABELS ${label} ENVIRONMENT "MDSESSION=none;MDCHANMUX=own")
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()

# md_version_block(TARGET FILENAME name DESCRIPTION text [DLL]): gives a
# deliverable the suite's version block (version 1.6.0.0, the product
# name, its own description and file name, under 040904E4) in its ELF
# section ".mdversion", which VER reads.
function(md_version_block target)
  cmake_parse_arguments(ARG "DLL" "FILENAME;DESCRIPTION" "" ${ARGN})
  set(kind app)
  if(ARG_DLL)
    set(kind dll)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_mdversion.cpp)
  add_custom_command(OUTPUT ${out}
                     COMMAND mkverblock ${out} ${ARG_FILENAME} ${ARG_DESCRIPTION} ${kind}
                     DEPENDS mkverblock VERBATIM
                     COMMENT "Version block of ${ARG_FILENAME}")
  target_sources(${target} PRIVATE ${out})
endfunction()
