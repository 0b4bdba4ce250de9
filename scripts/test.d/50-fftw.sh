#!/usr/bin/env bash
# The engine on the FFTW transform backend: optimised build and every test, including the
# comparison of both backends that only this configuration builds.
set -euo pipefail
# The video tool, the GStreamer element and the Python module do not depend on the backend; the
# release stage builds and tests them.
cmake -S . -B build/fftw -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON -DORVALIS_FFT=fftw -DORVALIS_BUILD_TOOLS=OFF \
  -DORVALIS_BUILD_GSTREAMER=OFF -DORVALIS_BUILD_PYTHON=OFF
cmake --build build/fftw -j "${ORVALIS_JOBS:-$(nproc)}"
ctest --test-dir build/fftw --output-on-failure -j "${ORVALIS_JOBS:-$(nproc)}"
