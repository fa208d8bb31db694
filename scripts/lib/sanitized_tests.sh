# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own: a use after free or an undefined operation fails the run, not only
# when someone asks for it. The board server and its client run their end-to-end tests on
# that build too: the server's requests are coroutines, where a frame outliving its data is
# the classic fault.
ringdrop_sanitized_tests() {
  ringdrop_configure_and_build build-asan -DRINGDROP_TESTS=ON -DRINGDROP_SANITIZE=ON
  local asan="abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  local ubsan="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  ASAN_OPTIONS=$asan UBSAN_OPTIONS=$ubsan ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
  ASAN_OPTIONS=$asan UBSAN_OPTIONS=$ubsan bash scripts/lib/board-test.sh build-asan
  ASAN_OPTIONS=$asan UBSAN_OPTIONS=$ubsan bash scripts/lib/board-client-test.sh build-asan
}
