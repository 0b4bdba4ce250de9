#!/usr/bin/env bash
# AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer, every error fatal.
set -euo pipefail
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON -DORVALIS_SANITIZE=address,undefined \
  -DORVALIS_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "${ORVALIS_JOBS:-$(nproc)}"
ctest --test-dir build/asan --output-on-failure -j "${ORVALIS_JOBS:-$(nproc)}"
