#!/usr/bin/env bash
# Optimised build (-O2) and every test.
set -euo pipefail
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON -DORVALIS_BUILD_PYTHON=ON
cmake --build build/release -j "${ORVALIS_JOBS:-$(nproc)}"
ctest --test-dir build/release --output-on-failure -j "${ORVALIS_JOBS:-$(nproc)}"
