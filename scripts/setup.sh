#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang-14 libclang-rt-14-dev
  libopencv-dev libopencv-contrib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev pybind11-dev python3-dev python3-numpy python3-pytest valgrind time
  # the GStreamer element and its tests; libav decodes vtest.avi (MPEG-4) in the documented pipelines
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-libav
  # standalone Asio and libsodium (the signatures of a keyed port), for the UDP remote control
  libasio-dev libsodium-dev
  # the photographs and videos that orvalis_compare measures on
  opencv-doc
  # scripts/render-annotation-sheet.py, for re-checking the hand annotation of vtest.avi
  python3-opencv
  # orvalis_track's tests: --select on a virtual display driven like a user, and a GStreamer
  # pipeline as input
  xvfb xdotool gstreamer1.0-plugins-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
