#!/usr/bin/env bash
# Builds the framework's and the shell's non-GUI unit suites with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ (or $TORNAVEL_SANITIZE_BUILD_DIR) and runs them
# with leak checking on. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TORNAVEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/setup.sh"

suites=(fw_core_tests fw_url_tests fw_ipc_tests fw_updater_tests fw_gtk_tests shell_unit_tests)
# Unoptimised: the sanitizers' checks make the suites slow enough; compiling stays quick.
cmake -S "$root" -B "$build" -G Ninja -DTORNAVEL_WERROR=ON -DTORNAVEL_SANITIZE=ON -DTORNAVEL_BUILD_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${suites[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/leak_suppressions.txt:print_suppressions=0"
regex=$(IFS='|'; echo "^(${suites[*]})\$")
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure -R "$regex" "$@"
