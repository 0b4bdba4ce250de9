#!/usr/bin/env bash
# The console benchmark on both transform backends, run alternately so that both see the same
# load: for each set of answers, RUNS runs of FRAMES frames per build; prints the median and the
# best of the runs' mean processing times (the mean of their block means) in ms per frame.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
FRAMES="${FRAMES:-1000}"
JOBS="${ORVALIS_JOBS:-$(nproc)}"

bash scripts/setup.sh
for backend in opencv fftw; do
  cmake -S . -B "build/bench-$backend" -DCMAKE_BUILD_TYPE=Release -DORVALIS_FFT="$backend" \
    -DORVALIS_BUILD_TESTS=OFF -DORVALIS_BUILD_BENCHMARKS=OFF -DORVALIS_BUILD_TOOLS=OFF >/dev/null
  cmake --build "build/bench-$backend" -j "$JOBS" --target orvalis_benchmark >/dev/null
done

mean_of_run() {
  echo "$2" | "build/bench-$1/benchmark/orvalis_benchmark" --frames "$FRAMES" |
    awk '/Time / { split(substr($0, index($0, "Time ")), f, " "); sum += f[4]; n++ }
         END { if (n) printf "%.3f\n", sum / n }'
}

summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f)", v[int((NR + 1) / 2)], v[1] }'
}

printf '| Answers | OpenCV backend (default) | FFTW backend | Speed-up (median) |\n|---|---|---|---|\n'
for answers in "128 256 1 0" "128 256 3 0" "128 256 3 1" "64 128 1 0"; do
  opencv=()
  fftw=()
  for ((run = 0; run < RUNS; run++)); do
    opencv+=("$(mean_of_run opencv "$answers")")
    fftw+=("$(mean_of_run fftw "$answers")")
  done
  o=$(printf '%s\n' "${opencv[@]}" | summary)
  f=$(printf '%s\n' "${fftw[@]}" | summary)
  ratio=$(awk -v a="${o%% *}" -v b="${f%% *}" 'BEGIN { printf "%.2f", a / b }')
  printf '| %s | %s | %s | %s |\n' "$answers" "$o" "$f" "$ratio"
done
