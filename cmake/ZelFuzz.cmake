# ZEL_BUILD_FUZZ: the libFuzzer targets of tests/fuzz. They need clang, and
# every target of the build is then instrumented for them and for
# AddressSanitizer and UndefinedBehaviorSanitizer (a finding aborts the run);
# use a build folder of its own.
option(ZEL_BUILD_FUZZ "Build the libFuzzer targets (clang; instruments the whole build)" OFF)
if(ZEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEL_BUILD_FUZZ needs clang (for instance -DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  set(ZEL_SANITIZERS address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,${ZEL_SANITIZERS} -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZEL_SANITIZERS})
endif()
