# cmake -DIN=<agent .proto> -DOUT=<copy> -P strip_meta.cmake
#
# Copies one of the agent's schema files without its (types.Meta) field
# options. That option is defined by the agent's types.proto only; the copy
# compiles against the exporter's types.proto, which has no options.
file(READ ${IN} text)
string(REGEX REPLACE " *\\[\\(types\\.Meta\\) = \"[^\"]*\"\\]" "" text "${text}")
if(text MATCHES "types\\.Meta")
  message(FATAL_ERROR "${IN}: (types.Meta) is used in a form this copy step does not strip")
endif()
file(WRITE ${OUT} "${text}")
