#!/usr/bin/env bash
# The Debian package, made with cpack from the release build of stage 10 (nothing is compiled
# again), installed with dpkg, used the way an application and a Python user would use it, and
# removed again.
set -euo pipefail
build=build/release
root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)

(cd "$build" && cpack -G DEB -B package >/dev/null)
deb=$(ls "$build"/package/orvalis_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

work=$(mktemp -d)
cleanup() {
  "${root[@]}" dpkg -r orvalis >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! "${root[@]}" dpkg -i "$deb"; then
  # dpkg leaves a package with missing dependencies unconfigured; apt-get brings them.
  DEBIAN_FRONTEND=noninteractive "${root[@]}" apt-get install -f -y -qq --no-install-recommends
fi

# The consumer program against the system-wide install: find_package and pkg-config, no paths.
cmake -S tests/consumer -B "$work/cmake-build" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/orvalis_consumer"
env -u PKG_CONFIG_PATH g++ -std=c++17 tests/consumer/main.cpp -o "$work/pkg-config-consumer" \
  $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs orvalis)
"$work/pkg-config-consumer"

command -v orvalis_track
orvalis_track --help >/dev/null
# Debian's interpreter, isolated from PYTHONPATH and the working directory.
/usr/bin/python3 -I -c "
import numpy, orvalis
assert orvalis.__file__.startswith('/usr/lib/python3/dist-packages/'), orvalis.__file__
tracker = orvalis.CvTracker()
frame = numpy.random.default_rng(0).integers(0, 256, (120, 160, 3), dtype=numpy.uint8)
assert tracker.init(frame, (60, 40, 32, 32)), tracker.refusal
print('python: orvalis', orvalis.__version__, 'from', orvalis.__file__)
"

"${root[@]}" dpkg -r orvalis >/dev/null
if dpkg-query -W -f='${Status}' orvalis 2>/dev/null | grep -q "ok installed" || [ -e /usr/bin/orvalis_track ]; then
  echo "package: orvalis still installed after dpkg -r" >&2
  exit 1
fi
echo "package: installed, used and removed"
