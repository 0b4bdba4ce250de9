#!/usr/bin/env bash
# Builds the console benchmark and runs it with its default answers for 1,000 frames.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target orvalis_benchmark
build/release/benchmark/orvalis_benchmark --frames 1000 < /dev/null
