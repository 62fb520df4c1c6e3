# ZEL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on everything
# built here (scripts/sanitize.sh); an undefined-behaviour finding ends the
# program.
option(ZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZEL_SANITIZE)
  set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc 12's bounds check reports indices that the program never forms at -O2.
    list(APPEND sanitize -fno-sanitize=bounds)
    # gcc leaves float-to-integer casts out of "undefined".
    list(APPEND sanitize -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
  endif()
  add_compile_options(${sanitize})
  add_link_options(-fsanitize=address,undefined)
endif()

# zel_sanitizer_defaults_in_every_program(<dir>)
#
# Links the objects of zel_sanitizer_defaults (src/sys) into every program
# defined in <dir> and below, so that a finding in any of them, a child of a
# test included, ends with the sanitizer stage's own status.
function(zel_sanitizer_defaults_in_every_program dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:zel_sanitizer_defaults>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zel_sanitizer_defaults_in_every_program(${sub})
  endforeach()
endfunction()
