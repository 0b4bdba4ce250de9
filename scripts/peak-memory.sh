#!/usr/bin/env bash
# Peak resident memory, measured with /usr/bin/time -v: the console benchmark with its default
# answers for 2,000 frames, and orvalis_ring_footprint (benchmark/RingFootprint.cpp), the same
# configuration and scene with a ring of 2 or 1024 slots (frameBufferSize) filled with 640 x 640
# frames. The memory figures in docs/performance.md come from this script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_BUILD_TESTS=OFF \
  -DORVALIS_BUILD_BENCHMARKS=OFF
cmake --build build/memcheck -j "$(nproc)" --target orvalis_benchmark orvalis_ring_footprint

peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null | awk -F': ' '/Maximum resident set size/ {print $2 " KiB"}'
}
echo "benchmark, default answers, 2000 frames: $(peak build/memcheck/benchmark/orvalis_benchmark --frames 2000)"
echo "ring of 2 slots, 640 x 640 frames:       $(peak build/memcheck/benchmark/orvalis_ring_footprint 2 1100)"
echo "ring of 1024 slots, 640 x 640 frames:    $(peak build/memcheck/benchmark/orvalis_ring_footprint 1024 1100)"
