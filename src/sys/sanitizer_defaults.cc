// Built into every program of a sanitizer build (ZEL_SANITIZE): a finding
// ends the program with status 86, which no program here gives, and leaks
// count as findings. Being the defaults, they hold also for a child that a
// test starts with an environment of its own; ASAN_OPTIONS and UBSAN_OPTIONS
// still add to them or override them.

// Called by the sanitizer runtimes before anything else runs, so nothing
// here may be instrumented.
#define ZEL_SANITIZER_HOOK                                                \
  extern "C" __attribute__((no_sanitize("address", "undefined"), used, \
                            visibility("default"))) const char*

ZEL_SANITIZER_HOOK __asan_default_options() { return "detect_leaks=1:exitcode=86"; }

ZEL_SANITIZER_HOOK __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1:exitcode=86";
}
