#!/usr/bin/env bash
# The console benchmark with its default answers for 2,000 frames (ORVALIS_MEMCHECK_FRAMES) under
# valgrind memcheck. Fails on any invalid read or write, use of uninitialised memory, bad free,
# or leaked block (definitely, indirectly or possibly lost). Memcheck runs the tracker some fifty
# times slower than native, so this is a script to run by hand rather than a CI stage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
frames=${ORVALIS_MEMCHECK_FRAMES:-2000}

cmake -S . -B build/memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_BUILD_TESTS=OFF \
  -DORVALIS_BUILD_BENCHMARKS=OFF
cmake --build build/memcheck -j "$(nproc)" --target orvalis_benchmark

valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  build/memcheck/benchmark/orvalis_benchmark --frames "$frames" </dev/null
