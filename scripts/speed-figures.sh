#!/usr/bin/env bash
# The speed figures of docs/performance.md, measured in one session with the configurations run
# in alternation, so that the ratios compare runs that saw the same machine load.
#
#   bash scripts/speed-figures.sh [ROUNDS]      (default 5 rounds)
#
# Needs build/release (default backend) and build/fftw (FFTW backend), built as
# scripts/test.d/10-release.sh and 50-fftw.sh build them. The comparison with OpenCV's trackers
# runs for each build that has orvalis_compare.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
case $rounds in
  '' | *[!0-9]* | 0) echo "speed-figures.sh: ROUNDS must be a whole number from 1, not '$rounds'" >&2; exit 2 ;;
esac
declare -A build=([opencv]=build/release [fftw]=build/fftw)
for b in opencv fftw; do
  if [ ! -x "${build[$b]}/benchmark/orvalis_streams" ]; then
    echo "speed-figures.sh: ${build[$b]}/benchmark/orvalis_streams is missing: build the $b backend first" >&2
    exit 1
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# p50 and p99 (ms) of one tracker's frames, the share of frames above 1.5 x p50 (%) and the
# median time between two of those (ms): "p50 p99 slow spacing".
frameTimes() {
  "${build[$1]}/benchmark/orvalis_streams" --frames 1000 --streams 1 --channels "$2" --threads "$3" |
    awk '$1 == 1 && $2 == 1 { print $5, $6, $15, $16 }'
}

echo "One stream, 128 rectangle, 256 window, 1,000 frames; $rounds rounds, load $(load) at the start"
echo "(slow: frames above 1.5 x p50, and the median time between two of them)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((r = 1; r <= rounds; ++r)); do
  for b in opencv fftw; do
    for answers in "1 0" "1 1" "3 1"; do
      read -r p50 p99 slow spacing < <(frameTimes "$b" $answers)
      echo "$p50" >> "$tmp/$b-${answers// /-}.p50"
      echo "$slow" >> "$tmp/$b-${answers// /-}.slow"
      echo "$spacing" >> "$tmp/$b-${answers// /-}.spacing"
      awk -v a="$p50" -v b="$p99" 'BEGIN { print b / a }' >> "$tmp/$b-${answers// /-}.spread"
    done
    paste -d' ' <(tail -n 1 "$tmp/$b-1-1.p50") <(tail -n 1 "$tmp/$b-1-0.p50") |
      awk '{ print $1 / $2 }' >> "$tmp/$b.ratio"
  done
  printf '  round %d done, load %s\n' "$r" "$(load)" >&2
done
printf '%-8s %-8s %10s %14s %24s\n' backend answers "p50 ms" "p99/p50" "slow %, every ms"
for b in opencv fftw; do
  for answers in "1 0" "1 1" "3 1"; do
    f="$tmp/$b-${answers// /-}"
    printf '%-8s %-8s %10s %14s %24s\n' "$b" "$answers" "$(median < "$f.p50")" "$(median < "$f.spread")" \
      "$(median < "$f.slow"), $(median < "$f.spacing")"
  done
  printf '%-8s 1 1 / 1 0 within each round: %s (median %s)\n' "$b" "$(paste -sd' ' "$tmp/$b.ratio")" \
    "$(median < "$tmp/$b.ratio")"
done

echo
echo "128 256 1 0 on the default backend against its transforms alone, load $(load)"
for ((r = 1; r <= rounds; ++r)); do
  printf '%s\n' 128 256 1 0 | build/release/benchmark/orvalis_benchmark --frames 1000 |
    awk '/^Time/ { s += $4; n++ } END { print s / n }' >> "$tmp/frame"
  build/release/microbench/orvalis_engine_bench --benchmark_format=csv \
    --benchmark_filter='(BM_TransformPair|BM_PatternTransforms)/sw:256/sh:256/' 2>/dev/null |
    awk -F, '/^"BM_/ { s += $3 } END { print s / 1e6 }' >> "$tmp/transforms"
done
frame=$(median < "$tmp/frame")
transforms=$(median < "$tmp/transforms")
awk -v f="$frame" -v t="$transforms" 'BEGIN { printf "frame %.3f ms, transforms alone %.3f ms: %.2f times\n", f, t, f / t }'

echo
echo "Many streams, one channel, no threads inside a tracker, 300 frames, 3 rounds"
for b in opencv fftw; do
  echo "$b, load $(load):"
  "${build[$b]}/benchmark/orvalis_streams" --frames 300 --rounds 3 | awk '$1 == "med" || NR <= 2'
done

echo
echo "Against OpenCV's trackers on the bouncing square, 1,000 frames, median ms per update"
for b in opencv fftw; do
  compare="${build[$b]}/compare/orvalis_compare"
  if [ ! -x "$compare" ]; then
    echo "$b: no $compare (built only where the tools are)"
    continue
  fi
  echo "$b, load $(load):"
  "$compare" --frames 1000 --only bouncing 2>/dev/null |
    awk -F'|' '/Orvalis(, | [0-9])|KCF/ { gsub(/^ +| +$/, "", $3); t[$3] = $4 + 0; print "  " $3 ": " $4 }
               END { k = t["OpenCV KCF"]; if (k > 0) for (n in t) if (n != "OpenCV KCF")
                       printf "  KCF / %s: %.1f\n", n, k / t[n] }'
done
