#!/usr/bin/env bash
# Builds and runs every test. Each stage is a script in scripts/test.d, run in name order:
# an optimised build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and the further
# stages (ThreadSanitizer, fuzzing, other backends) that live beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export ORVALIS_JOBS=${ORVALIS_JOBS:-$(nproc)}
for stage in scripts/test.d/*.sh; do
  echo "== ${stage}"
  bash "$stage"
done
echo "== all test stages passed"
