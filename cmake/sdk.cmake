# Project rules for libraries, programs and tests.
#
# The device software's shared libraries name no dependencies on each other:
# like the card's processes, a program loads every library it needs and all
# references resolve in the process's one global symbol scope. So
#   - sdk_library(NAME ... USES lib ...) builds libNAME.so without linking the
#     system libraries it USES (undefined symbols are allowed in shared
#     libraries; cycles such as libpipetables <-> libtblcodec_vamir work);
#     outside packages (Boost, spdlog, protobuf ...) go to LINK and are linked
#     directly;
#   - sdk_program(NAME ... USES ...) and sdk_test(NAME ... USES ...) link the
#     transitive closure of what they USE, computed after all targets exist.

define_property(TARGET PROPERTY SDK_USES
  BRIEF_DOCS "system libraries a target uses"
  FULL_DOCS "Libraries of this project whose symbols the target references.")

set_property(GLOBAL PROPERTY SDK_LINKED_TARGETS "")

# sdk_library(name [SOURCES ...] [USES ...] [LINK ...] [INCLUDE ...] [STATIC])
function(sdk_library name)
  cmake_parse_arguments(A "STATIC" "" "SOURCES;USES;LINK;INCLUDE" ${ARGN})
  if(A_STATIC)
    add_library(${name} STATIC ${A_SOURCES})
  else()
    add_library(${name} SHARED ${A_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_libraries(${name} PUBLIC sdk_headers ${A_LINK})
  if(A_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
  endif()
  set_property(TARGET ${name} PROPERTY SDK_USES ${A_USES})
  # A library sees the headers of what it uses without linking it.
  foreach(use IN LISTS A_USES)
    target_include_directories(${name} PRIVATE
      $<TARGET_PROPERTY:${use},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

function(_sdk_linked name)
  cmake_parse_arguments(A "" "" "USES" ${ARGN})
  set_property(TARGET ${name} PROPERTY SDK_USES ${A_USES})
  set_property(GLOBAL APPEND PROPERTY SDK_LINKED_TARGETS ${name})
endfunction()

# sdk_program(name SOURCES ... [USES ...] [LINK ...])
function(sdk_program name)
  cmake_parse_arguments(A "" "" "SOURCES;USES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE sdk_headers ${A_LINK})
  _sdk_linked(${name} USES ${A_USES})
endfunction()

# sdk_test(name SOURCES ... [USES ...] [LINK ...]): one GoogleTest program,
# registered as one CTest test run from its own source directory.
function(sdk_test name)
  cmake_parse_arguments(A "" "" "SOURCES;USES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE sdk_headers GTest::gtest_main GTest::gmock ${A_LINK})
  _sdk_linked(${name} USES ${A_USES})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "CARDSIM_IMAGE=${CMAKE_BINARY_DIR}/test-images/${name}.img"
    TIMEOUT 600)
endfunction()

function(_sdk_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "unknown library ${lib} in USES")
    endif()
    list(APPEND seen ${lib})
    get_property(more TARGET ${lib} PROPERTY SDK_USES)
    list(APPEND todo ${more})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(sdk_resolve_links)
  get_property(targets GLOBAL PROPERTY SDK_LINKED_TARGETS)
  foreach(t IN LISTS targets)
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    _sdk_closure(libs ${uses})
    if(libs)
      # --no-as-needed keeps every used library in the program's needed list,
      # so symbols that one library leaves undefined are found at load time.
      target_link_libraries(${t} PRIVATE -Wl,--no-as-needed ${libs} -Wl,--as-needed)
    endif()
  endforeach()
endfunction()

# sdk_cli_tests(prefix ENV var=value... CASES case...): one CTest test per
# case "name|command and arguments|output pattern|exit status", run through
# scripts/expect-exit.sh. The cases share one card image and run in order.
function(sdk_cli_tests prefix)
  cmake_parse_arguments(A "" "" "ENV;CASES" ${ARGN})
  set(prev "")
  foreach(case IN LISTS A_CASES)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 tname)
    list(GET fields 1 tcmd)
    list(GET fields 2 texpect)
    list(GET fields 3 tstatus)
    separate_arguments(tcmd)
    add_test(NAME ${prefix}_${tname}
      COMMAND ${CMAKE_COMMAND} -E env ${A_ENV}
              ${CMAKE_SOURCE_DIR}/scripts/expect-exit.sh ${tstatus} "${texpect}" ${tcmd})
    if(prev)
      set_tests_properties(${prefix}_${tname} PROPERTIES DEPENDS ${prev})
    endif()
    set_tests_properties(${prefix}_${tname} PROPERTIES RESOURCE_LOCK ${prefix})
    set(prev ${prefix}_${tname})
  endforeach()
endfunction()
