#!/usr/bin/env bash
# ThreadSanitizer build of the concurrency tests (ctest label `concurrency`), with clang and its
# OpenMP runtime libomp. libomp loads its Archer tool (libarcher.so, beside it) when the program
# runs under ThreadSanitizer; Archer tells the sanitizer about the fork, join and barriers of
# every parallel region, which the runtime implements with its own uninstrumented atomics.
# ignore_noninstrumented_modules=1, as libomp itself asks for, leaves out the accesses made inside
# uninstrumented libraries (libomp, OpenCV, libstdc++); every access of the project's own code is
# still checked, so no suppression is needed.
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVALIS_SANITIZE=thread -DORVALIS_BUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "${ORVALIS_JOBS:-$(nproc)}"
ctest --test-dir build/tsan --output-on-failure -L concurrency --no-tests=error
