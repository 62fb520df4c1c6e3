# zel_proto_objects(<target> VARIANT <name> OUT <dir> INCLUDES <dir>... PROTOS <file>... [GRPC <file>...])
#
# Compiles .proto files with protoc into <dir> inside the build tree and builds
# them as an OBJECT library, so no schema file is dropped by the linker.
# Files are named relative to the first include directory that holds them, so
# the registered names are exactly "gpu.proto", "types.proto", ...
# GRPC lists the files whose stock service code is also generated (test fakes only).
#
# VARIANT is the schema variant: two variants can never be linked into one
# target (CMake refuses to generate such a build).
#
# The targets carry ZEL_GENERATED_CODE, which keeps the project's warning
# options off them.
function(zel_proto_objects target)
  cmake_parse_arguments(P "" "VARIANT;OUT" "INCLUDES;PROTOS;GRPC" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${P_OUT})
  file(MAKE_DIRECTORY ${out})
  set(inc_args)
  foreach(inc ${P_INCLUDES})
    list(APPEND inc_args -I ${inc})
  endforeach()
  set(srcs)
  set(hdrs)
  foreach(proto ${P_PROTOS})
    get_filename_component(name ${proto} NAME_WE)
    list(APPEND srcs ${out}/${name}.pb.cc)
    list(APPEND hdrs ${out}/${name}.pb.h)
    add_custom_command(
      OUTPUT ${out}/${name}.pb.cc ${out}/${name}.pb.h
      COMMAND protobuf::protoc ${inc_args} --cpp_out=${out} ${proto}
      DEPENDS ${proto} ${P_PROTOS}
      COMMENT "protoc ${name}.proto (${P_VARIANT})"
      VERBATIM)
  endforeach()
  # A generated file includes the headers of the files it imports.
  set_source_files_properties(${srcs} PROPERTIES OBJECT_DEPENDS "${hdrs}")
  add_library(${target} OBJECT ${srcs} ${hdrs})
  target_include_directories(${target} PUBLIC ${out})
  # protoc's output is not ours to keep warning-free.
  set_property(TARGET ${target} PROPERTY ZEL_GENERATED_CODE ON)

  # CMake skips OBJECT libraries when it checks compatible interface
  # properties, so the variant travels on an INTERFACE library instead.
  add_library(${target}_variant INTERFACE)
  set_property(TARGET ${target}_variant PROPERTY INTERFACE_ZEL_SCHEMA_VARIANT ${P_VARIANT})
  set_property(TARGET ${target}_variant APPEND PROPERTY COMPATIBLE_INTERFACE_STRING ZEL_SCHEMA_VARIANT)
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${target}_variant)

  if(P_GRPC)
    set(gsrcs)
    foreach(proto ${P_GRPC})
      get_filename_component(name ${proto} NAME_WE)
      list(APPEND gsrcs ${out}/${name}.grpc.pb.cc)
      add_custom_command(
        OUTPUT ${out}/${name}.grpc.pb.cc ${out}/${name}.grpc.pb.h
        COMMAND protobuf::protoc ${inc_args} --grpc_out=${out}
                --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} ${proto}
        DEPENDS ${proto} ${out}/${name}.pb.h
        COMMENT "grpc stubs ${name}.proto (${P_VARIANT}, test fakes)"
        VERBATIM)
    endforeach()
    add_library(${target}_grpc_services STATIC ${gsrcs})
    set_property(TARGET ${target}_grpc_services PROPERTY ZEL_GENERATED_CODE ON)
    target_link_libraries(${target}_grpc_services PUBLIC ${target} PkgConfig::GRPCPP)
  endif()
endfunction()
