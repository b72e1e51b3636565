#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

wyrm_install "${WYRM_BUILD_PACKAGES[@]}" "${WYRM_TEST_PACKAGES[@]}"
wyrm_configure build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DWYRM_TESTS=ON -DWYRM_SANITIZE=ON -DWYRM_UNITY=ON
cmake --build "$WYRM_ROOT/build/test"
cd "$WYRM_ROOT/build/test"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure -j "$(nproc)" "$@"
