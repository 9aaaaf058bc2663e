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
#     transitive closure of what they USE, computed after all targets exist;
#   - sdk_library(NAME ... EXCLUDES lib ...) names libraries that can never be
#     loaded into one process with NAME (for example two that register the
#     same schema file name); no target may use both, directly or through
#     other libraries.

define_property(TARGET PROPERTY SDK_USES
  BRIEF_DOCS "system libraries a target uses"
  FULL_DOCS "Libraries of this project whose symbols the target references.")
define_property(TARGET PROPERTY SDK_GENERATED_HEADERS
  BRIEF_DOCS "target that generates a library's headers"
  FULL_DOCS "Built before every target that uses the library, which sees those headers.")
define_property(TARGET PROPERTY SDK_EXCLUDES
  BRIEF_DOCS "libraries that cannot share a process with this one"
  FULL_DOCS "Libraries of this project that no target may use together with this one.")

set_property(GLOBAL PROPERTY SDK_LINKED_TARGETS "")
set_property(GLOBAL PROPERTY SDK_LIBRARIES "")

# sdk_library(name [SOURCES ...] [USES ...] [LINK ...] [INCLUDE ...]
#             [EXCLUDES ...] [GENERATED_HEADERS target] [STATIC])
function(sdk_library name)
  cmake_parse_arguments(A "STATIC" "GENERATED_HEADERS" "SOURCES;USES;LINK;INCLUDE;EXCLUDES" ${ARGN})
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
  set_property(TARGET ${name} PROPERTY SDK_EXCLUDES ${A_EXCLUDES})
  set_property(TARGET ${name} PROPERTY SDK_GENERATED_HEADERS ${A_GENERATED_HEADERS})
  set_property(GLOBAL APPEND PROPERTY SDK_LIBRARIES ${name})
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

# For every library, program and test, from the libraries it loads (what it
# uses, directly or through other libraries):
#   - stops the configuration when two of them exclude each other;
#   - has generated headers (schema code) made before the target compiles,
#     which USES alone does not order.
function(_sdk_check_loaded)
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  get_property(linked GLOBAL PROPERTY SDK_LINKED_TARGETS)
  foreach(t IN LISTS libraries linked)
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    get_property(links TARGET ${t} PROPERTY LINK_LIBRARIES)
    foreach(l IN LISTS links)
      if(l IN_LIST libraries)
        list(APPEND uses ${l})
      endif()
    endforeach()
    _sdk_closure(loaded ${uses})
    foreach(lib IN LISTS loaded)
      get_property(headers TARGET ${lib} PROPERTY SDK_GENERATED_HEADERS)
      if(headers)
        add_dependencies(${t} ${headers})
      endif()
    endforeach()
    if(t IN_LIST libraries)
      list(APPEND loaded ${t})
    endif()
    foreach(lib IN LISTS loaded)
      get_property(excluded TARGET ${lib} PROPERTY SDK_EXCLUDES)
      foreach(other IN LISTS excluded)
        if(other IN_LIST loaded)
          message(FATAL_ERROR
            "${t} would load both ${lib} and ${other}, which cannot share a "
            "process; it loads: ${loaded}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

function(sdk_resolve_links)
  _sdk_check_loaded()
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

# sdk_cli_tests(prefix ENV var=value... CASES case...): command-line cases
# that share one card image and run in order. A case is
# "name|program|arguments|output pattern|exit status"; it passes when the
# program exits with that status and its output matches the pattern.
function(sdk_cli_tests prefix)
  cmake_parse_arguments(A "" "" "ENV;CASES" ${ARGN})
  set(prev "")
  foreach(case IN LISTS A_CASES)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 tname)
    list(GET fields 1 tprog)
    list(GET fields 2 targs)
    list(GET fields 3 texpect)
    list(GET fields 4 tstatus)
    separate_arguments(targs)
    add_test(NAME ${prefix}_${tname}
      COMMAND ${CMAKE_COMMAND} -E env ${A_ENV}
              ${CMAKE_SOURCE_DIR}/scripts/expect-exit.sh ${tstatus} "${texpect}"
              $<TARGET_FILE:${tprog}> ${targs})
    if(prev)
      set_tests_properties(${prefix}_${tname} PROPERTIES DEPENDS ${prev})
    endif()
    set_tests_properties(${prefix}_${tname} PROPERTIES RESOURCE_LOCK ${prefix})
    set(prev ${prefix}_${tname})
  endforeach()
endfunction()
