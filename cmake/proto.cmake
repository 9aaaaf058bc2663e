# Generating message and service code from .proto schemas at build time.
#
# A schema registers under its path relative to the root it is compiled from
# ("meta/meta.proto", "debug.proto"), so every schema is named relative to
# its ROOT and its code lands at the same relative path under OUT.

find_package(Protobuf REQUIRED)
# Where the schemas' generated code goes, and the root of the management
# schemas, which the other schemas import from.
set(SDK_PROTO_GEN ${CMAKE_BINARY_DIR}/proto/gen)
set(SDK_MGMT_PROTO_ROOT ${CMAKE_SOURCE_DIR}/proto/mgmt)
find_package(gRPC CONFIG REQUIRED)

# The published gogoproto extension schema, from its Debian package.
find_path(GOGOPROTO_DIR gogo.proto
  PATHS /usr/share/gocode/src/github.com/gogo/protobuf/gogoproto
  NO_DEFAULT_PATH REQUIRED)

# sdk_proto_generate(VAR ROOT dir OUT dir PROTOS rel... [SERVICES rel...]
#                    [IMPORTS dir...] [DEPENDS file...] [HEADERS target])
# Runs protoc on each of PROTOS (and the gRPC plugin on those that are also in
# SERVICES) and sets VAR to the generated sources. IMPORTS are further roots
# the schemas import from; the protobuf runtime's own schemas are always seen.
# DEPENDS names schemas that are themselves generated at build time, which
# the roots do not show when the project is configured. HEADERS names a
# target that generates just the headers, for the library's
# SDK_GENERATED_HEADERS.
function(sdk_proto_generate var)
  cmake_parse_arguments(A "" "ROOT;OUT;HEADERS" "PROTOS;SERVICES;IMPORTS;DEPENDS" ${ARGN})
  set(include_args -I${A_ROOT})
  set(inputs "")
  foreach(dir IN LISTS A_ROOT A_IMPORTS)
    list(APPEND include_args -I${dir})
    file(GLOB_RECURSE found ${dir}/*.proto)
    list(APPEND inputs ${found})
  endforeach()
  list(APPEND include_args -I${Protobuf_INCLUDE_DIRS})

  set(sources "")
  set(headers "")
  foreach(proto IN LISTS A_PROTOS)
    string(REGEX REPLACE "\\.proto$" "" base ${proto})
    set(outputs ${A_OUT}/${base}.pb.cc ${A_OUT}/${base}.pb.h)
    set(plugin_args "")
    if(proto IN_LIST A_SERVICES)
      list(APPEND outputs ${A_OUT}/${base}.grpc.pb.cc ${A_OUT}/${base}.grpc.pb.h)
      set(plugin_args --grpc_out=${A_OUT}
          --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>)
    endif()
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OUT}
      COMMAND protobuf::protoc ${include_args} --cpp_out=${A_OUT} ${plugin_args} ${proto}
      DEPENDS ${inputs} ${A_DEPENDS} protobuf::protoc
      COMMENT "Generating code for ${proto}"
      VERBATIM)
    foreach(out IN LISTS outputs)
      if(out MATCHES "\\.cc$")
        list(APPEND sources ${out})
      else()
        list(APPEND headers ${out})
      endif()
    endforeach()
  endforeach()
  if(A_HEADERS)
    add_custom_target(${A_HEADERS} DEPENDS ${headers})
  endif()

  # Generated code is protoc's, not ours: it is built without sanitizers.
  # Instrumenting it triples the build time of the large schemas and checks
  # code that is not written here; the code that calls it stays instrumented,
  # and the sanitizers' allocator still guards its heap.
  set_source_files_properties(${sources} PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize=all")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
