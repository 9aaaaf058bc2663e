# Project rules for libraries, programs and tests.
#
# The device software's shared libraries name no dependencies on each other:
# like the card's processes, a program loads every library it needs and all
# references resolve in the process's one global symbol scope. Two graphs
# describe what a library needs of the others:
#   - USES, the build and test graph: a library sees the public headers of
#     what it uses (directly or through other libraries), and a test loads
#     the libraries its USES reach, nothing else. This graph runs one way:
#     configuration stops, naming the cycle, when it has one.
#   - RUNTIME, the references of a library to libraries beside it (neither
#     used by it nor using it), which it declares itself and which resolve
#     at run time. A program loads the libraries that USES and RUNTIME reach
#     together; a test only those of its USES, so references to a library it
#     does not load stay unresolved. Configuration stops at a RUNTIME edge
#     that USES already implies or that points above the library: what a
#     lower library needs of a higher one is handed down at start (a record
#     of entries registered with it), never referred to by name.
# Further:
#   - a library's public headers are its folder's include/, its private
#     headers stay beside its sources;
#   - outside packages (Boost, spdlog, protobuf ...) go to LINK and are
#     linked directly;
#   - a shared library exports the symbols it defines itself; the copies of
#     inline functions and templates that it instantiates stay inside it
#     (cmake/export_map.sh writes its version script at link time);
#   - sdk_library(NAME ... EXCLUDES lib ...) names libraries that can never
#     be loaded into one process with NAME (for example two that register
#     the same schema file name); no target may load both.

define_property(TARGET PROPERTY SDK_USES
  BRIEF_DOCS "libraries of this project whose headers and symbols the target uses"
  FULL_DOCS "The build and test graph; it must have no cycle.")
define_property(TARGET PROPERTY SDK_RUNTIME
  BRIEF_DOCS "libraries above this one whose symbols it references at run time"
  FULL_DOCS "Loaded into programs, not into tests.")
define_property(TARGET PROPERTY SDK_GENERATED_HEADERS
  BRIEF_DOCS "target that generates a library's headers"
  FULL_DOCS "Built before every target that uses the library, which sees those headers.")
define_property(TARGET PROPERTY SDK_EXCLUDES
  BRIEF_DOCS "libraries that cannot share a process with this one"
  FULL_DOCS "Libraries of this project that no target may use together with this one.")

set_property(GLOBAL PROPERTY SDK_LINKED_TARGETS "")
set_property(GLOBAL PROPERTY SDK_LIBRARIES "")
set(SDK_EXPORT_MAP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/export_map.sh)

# sdk_library(name [SOURCES ...] [USES ...] [RUNTIME ...] [LINK ...]
#             [EXCLUDES ...] [GENERATED_HEADERS target]
#             [GENERATED_INCLUDE dir] [STATIC | INTERFACE] [LOCAL_CALLS])
# INTERFACE declares a header-only folder; GENERATED_INCLUDE publishes a
# build-tree directory of generated headers beside include/. LOCAL_CALLS
# binds the calls between a shared library's own functions inside it:
# direct, and open to inlining, where the PLT would be taken; nothing may
# interpose one of its functions then.
function(sdk_library name)
  cmake_parse_arguments(A "STATIC;INTERFACE;LOCAL_CALLS" "GENERATED_HEADERS;GENERATED_INCLUDE"
    "SOURCES;USES;RUNTIME;LINK;EXCLUDES" ${ARGN})
  set(public_include "")
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
    list(APPEND public_include ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(A_GENERATED_INCLUDE)
    list(APPEND public_include ${A_GENERATED_INCLUDE})
  endif()
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public_include})
    target_link_libraries(${name} INTERFACE sdk_headers ${A_LINK})
  else()
    if(A_STATIC)
      add_library(${name} STATIC ${A_SOURCES})
    else()
      add_library(${name} SHARED ${A_SOURCES})
      _sdk_export_map(${name})
      if(A_LOCAL_CALLS)
        target_compile_options(${name} PRIVATE -fno-semantic-interposition)
        target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
      endif()
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
    target_link_libraries(${name} PUBLIC sdk_headers ${A_LINK})
    target_include_directories(${name} PUBLIC ${public_include})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_property(TARGET ${name} PROPERTY SDK_USES ${A_USES})
  set_property(TARGET ${name} PROPERTY SDK_RUNTIME ${A_RUNTIME})
  set_property(TARGET ${name} PROPERTY SDK_EXCLUDES ${A_EXCLUDES})
  set_property(TARGET ${name} PROPERTY SDK_GENERATED_HEADERS ${A_GENERATED_HEADERS})
  set_property(GLOBAL APPEND PROPERTY SDK_LIBRARIES ${name})
endfunction()

# The version script of a shared library, written from its own objects just
# before it links.
function(_sdk_export_map name)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  add_custom_command(TARGET ${name} PRE_LINK
    COMMAND ${SDK_EXPORT_MAP_SCRIPT} ${map}
            ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir
    VERBATIM)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${SDK_EXPORT_MAP_SCRIPT})
endfunction()

function(_sdk_linked name kind)
  cmake_parse_arguments(A "" "" "USES" ${ARGN})
  set_property(TARGET ${name} PROPERTY SDK_USES ${A_USES})
  set_property(TARGET ${name} PROPERTY SDK_LINK_KIND ${kind})
  set_property(GLOBAL APPEND PROPERTY SDK_LINKED_TARGETS ${name})
endfunction()

# sdk_program(name SOURCES ... [USES ...] [LINK ...] [BUILD_TOOL])
# BUILD_TOOL: a program that the build runs to write sources, built without
# the sanitizers, which would only lengthen the build's longest path.
function(sdk_program name)
  cmake_parse_arguments(A "BUILD_TOOL" "" "SOURCES;USES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_BUILD_TOOL)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_link_options(${name} PRIVATE -fno-sanitize=all)
  endif()
  target_link_libraries(${name} PRIVATE sdk_headers ${A_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  _sdk_linked(${name} program USES ${A_USES})
endfunction()

# sdk_test(name SOURCES ... [USES ...] [LINK ...] [RESOURCE_LOCK lock...]):
# one GoogleTest program, registered as one CTest test run from its own
# source directory. It sees the private headers of the folder it is
# declared in. It runs with a card image, a card root and, below that, an
# IPC run directory of its own, so that tests running at once (and the
# processes they start) never reach each other's endpoints; tests that
# share something else (a fixed port) name one RESOURCE_LOCK, so that
# `ctest -j` never runs two of them at once.
function(sdk_test name)
  cmake_parse_arguments(A "" "" "SOURCES;USES;LINK;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE sdk_headers sdk_test_support
    GTest::gtest_main GTest::gmock ${A_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  _sdk_linked(${name} test USES ${A_USES})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/test-root/${name})
  _sdk_ipc_run_dir(ipc ${root})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "CARDSIM_IMAGE=${CMAKE_BINARY_DIR}/test-images/${name}.img;CARD_ROOT=${root};ZOVIPC_RUN_DIR=${ipc}"
    TIMEOUT 600)
  if(A_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  _sdk_thread_test(${name})
endfunction()

# The IPC run directory of a test below its card root, `root`, into out;
# where the longest socket path there (the largest client id) would not fit
# a UNIX socket address (107 bytes and the terminating zero), as in a build
# tree deep below its clone, a directory of the test's own in /tmp instead.
function(_sdk_ipc_run_dir out root)
  set(dir ${root}/ipc)
  string(LENGTH "${dir}/client-4294967295.sock" length)
  if(length GREATER 107)
    string(MD5 digest "${dir}")
    string(SUBSTRING ${digest} 0 16 digest)
    set(dir /tmp/zovipc-test-${digest})
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The libraries reached from ARGN through the graphs named in GRAPHS
# (SDK_USES, SDK_RUNTIME), ARGN included.
function(_sdk_closure out graphs)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "unknown library ${lib} in USES or RUNTIME")
    endif()
    list(APPEND seen ${lib})
    foreach(graph IN LISTS graphs)
      get_property(more TARGET ${lib} PROPERTY ${graph})
      list(APPEND todo ${more})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Stops the configuration at the first cycle of the USES graph, naming it.
function(_sdk_check_cycles)
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  set(done "")
  foreach(root IN LISTS libraries)
    if(root IN_LIST done)
      continue()
    endif()
    # Depth first, with the path to the library being visited and, per
    # level, the uses still to visit.
    set(path ${root})
    get_property(pending_0 TARGET ${root} PROPERTY SDK_USES)
    set(depth 0)
    while(depth GREATER_EQUAL 0)
      if(NOT pending_${depth})
        list(POP_BACK path finished)
        list(APPEND done ${finished})
        math(EXPR depth "${depth} - 1")
        continue()
      endif()
      list(POP_FRONT pending_${depth} next)
      if(next IN_LIST path)
        list(FIND path ${next} at)
        list(SUBLIST path ${at} -1 cycle)
        list(APPEND cycle ${next})
        list(JOIN cycle " -> " text)
        message(FATAL_ERROR "the USES graph has a cycle: ${text}")
      endif()
      if(next IN_LIST done OR NOT TARGET ${next})
        continue()
      endif()
      list(APPEND path ${next})
      math(EXPR depth "${depth} + 1")
      get_property(pending_${depth} TARGET ${next} PROPERTY SDK_USES)
    endwhile()
  endforeach()
endfunction()

# Stops the configuration at a RUNTIME edge that the USES graph already
# implies (the library reaches it through its USES) or that points above
# the library (the other library's USES reach it): a run-time reference
# names only a library beside it.
function(_sdk_check_runtime)
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  foreach(t IN LISTS libraries)
    get_property(runtime TARGET ${t} PROPERTY SDK_RUNTIME)
    if(NOT runtime)
      continue()
    endif()
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    _sdk_closure(reached SDK_USES ${uses})
    foreach(other IN LISTS runtime)
      if(other IN_LIST reached)
        message(FATAL_ERROR
          "${t} names ${other} as RUNTIME, which its USES already reach")
      endif()
      get_property(other_uses TARGET ${other} PROPERTY SDK_USES)
      _sdk_closure(below SDK_USES ${other_uses})
      if(t IN_LIST below)
        message(FATAL_ERROR
          "${t} names ${other} as RUNTIME, which lies above it (its USES reach ${t}); "
          "hand down at start what ${t} needs of it instead")
      endif()
    endforeach()
  endforeach()
endfunction()

# For every library, program and test, from the libraries it loads:
#   - stops the configuration when two of them exclude each other;
#   - has generated headers (schema code) made before the target compiles.
function(_sdk_check_loaded)
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  get_property(linked GLOBAL PROPERTY SDK_LINKED_TARGETS)
  foreach(t IN LISTS libraries linked)
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    get_property(kind TARGET ${t} PROPERTY SDK_LINK_KIND)
    set(graphs SDK_USES)
    if(kind STREQUAL "program")
      list(APPEND graphs SDK_RUNTIME)
    endif()
    _sdk_closure(loaded "${graphs}" ${uses})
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

# The shared libraries and, for each, those it may refer to: what its USES
# reach and what it names as RUNTIME, one line each: "libname.so:
# libreached.so ... | libruntime.so ...", for the check that the libraries
# refer to no others and to none above them (scripts/check-references.sh).
function(_sdk_write_graph)
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  set(text "")
  foreach(t IN LISTS libraries)
    get_property(type TARGET ${t} PROPERTY TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    get_property(runtime TARGET ${t} PROPERTY SDK_RUNTIME)
    _sdk_closure(reached SDK_USES ${uses})
    string(APPEND text "${t}.so:")
    foreach(lib IN LISTS reached)
      string(APPEND text " ${lib}.so")
    endforeach()
    string(APPEND text " |")
    foreach(lib IN LISTS runtime)
      string(APPEND text " ${lib}.so")
    endforeach()
    string(APPEND text "\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/library-graph.txt "${text}")
endfunction()

# A library sees the headers of every library its USES reach; a program
# links what its USES and their RUNTIME references reach, a test what its
# USES reach.
function(sdk_resolve_links)
  _sdk_check_cycles()
  _sdk_check_runtime()
  _sdk_check_loaded()
  _sdk_write_graph()
  get_property(libraries GLOBAL PROPERTY SDK_LIBRARIES)
  foreach(t IN LISTS libraries)
    get_property(type TARGET ${t} PROPERTY TYPE)
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    _sdk_closure(seen SDK_USES ${uses})
    foreach(lib IN LISTS seen)
      if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${t} INTERFACE ${lib})
      else()
        get_property(lib_type TARGET ${lib} PROPERTY TYPE)
        if(lib_type STREQUAL "INTERFACE_LIBRARY")
          target_link_libraries(${t} PRIVATE ${lib})
        else()
          target_include_directories(${t} PRIVATE
            $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(targets GLOBAL PROPERTY SDK_LINKED_TARGETS)
  foreach(t IN LISTS targets)
    get_property(uses TARGET ${t} PROPERTY SDK_USES)
    get_property(kind TARGET ${t} PROPERTY SDK_LINK_KIND)
    set(graphs SDK_USES)
    if(kind STREQUAL "program")
      list(APPEND graphs SDK_RUNTIME)
    else()
      # What a loaded library references above the test stays unresolved.
      target_link_options(${t} PRIVATE -Wl,--allow-shlib-undefined)
    endif()
    _sdk_closure(libs "${graphs}" ${uses})
    set(shared "")
    foreach(lib IN LISTS libs)
      get_property(lib_type TARGET ${lib} PROPERTY TYPE)
      if(lib_type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${t} PRIVATE ${lib})
      else()
        list(APPEND shared ${lib})
      endif()
    endforeach()
    if(shared)
      # --no-as-needed keeps every loaded library in the program's needed
      # list, so symbols that one library leaves undefined are found at load
      # time.
      target_link_libraries(${t} PRIVATE -Wl,--no-as-needed ${shared} -Wl,--as-needed)
    endif()
  endforeach()
endfunction()

# sdk_cli_tests(prefix ENV var=value... CASES case...): command-line cases
# that share one card image and run in order. A case is
# "name|program|arguments|output pattern|exit status"; it passes when the
# program exits with that status and its output matches the pattern. They
# share one card root and IPC run directory, as they share the image.
function(sdk_cli_tests prefix)
  cmake_parse_arguments(A "" "" "ENV;CASES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/test-root/${prefix})
  _sdk_ipc_run_dir(ipc ${root})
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
      COMMAND ${CMAKE_COMMAND} -E env CARD_ROOT=${root} ZOVIPC_RUN_DIR=${ipc} ${A_ENV}
              ${CMAKE_SOURCE_DIR}/scripts/expect-exit.sh ${tstatus} "${texpect}"
              $<TARGET_FILE:${tprog}> ${targs})
    if(prev)
      set_tests_properties(${prefix}_${tname} PROPERTIES DEPENDS ${prev})
    endif()
    set_tests_properties(${prefix}_${tname} PROPERTIES RESOURCE_LOCK ${prefix})
    set(prev ${prefix}_${tname})
  endforeach()
endfunction()
