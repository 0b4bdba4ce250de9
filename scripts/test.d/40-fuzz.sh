#!/usr/bin/env bash
# Coverage-guided fuzzing: every fuzz target, built with clang's libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer, runs for ORVALIS_FUZZ_SECONDS (60 by default) from its seeds and
# committed findings, all targets side by side. Any finding fails the stage; its input is left in
# build/fuzz/run/<target>/artifacts and reproduces with the target binary given that file.
set -euo pipefail
seconds=${ORVALIS_FUZZ_SECONDS:-60}
targets=(frame_message params_message command_message tracker tracker_frame subscription_message signed_datagram object_frame)

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVALIS_SANITIZE=address,undefined -DORVALIS_BUILD_FUZZERS=ON -DORVALIS_BUILD_TESTS=OFF \
  -DORVALIS_BUILD_BENCHMARKS=OFF -DORVALIS_BUILD_BENCHMARK_PROGRAM=OFF
cmake --build build/fuzz -j "${ORVALIS_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  run=build/fuzz/run/$t
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  build/fuzz/fuzz/fuzz_$t "$run/corpus" "fuzz/$t/seeds" "fuzz/$t/findings" -dict="fuzz/$t/$t.dict" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -artifact_prefix="$run/artifacts/" -print_final_stats=1 >"$run/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "build/fuzz/run/$t/log" | awk '{print $2}') runs, no finding"
  else
    failed=1
    echo "fuzz $t: FINDING"
    grep -E 'ERROR|violated|SUMMARY|Test unit written' "build/fuzz/run/$t/log" || tail -40 "build/fuzz/run/$t/log"
  fi
done
exit "$failed"
