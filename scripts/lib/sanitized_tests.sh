# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own: a use after free or an undefined operation fails the run, not only
# when someone asks for it.
ringdrop_sanitized_tests() {
  ringdrop_configure_and_build build-asan -DRINGDROP_TESTS=ON -DRINGDROP_SANITIZE=ON
  ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
}
