#!/usr/bin/env bash
# ThreadSanitizer build of the concurrency tests (ctest label `concurrency`), with clang: control
# calls from several threads against the processing thread, the drift guard's threads, and the
# frame's work split over the thread team (engine/support/ThreadTeam), whose batches are handed
# over through C++ atomics, mutex and condition variable, all of which the sanitizer follows, so
# nothing is suppressed. ignore_noninstrumented_modules is not used: it also hides races in
# memcpy calls from instrumented code, such as the copies of the published parameter record.
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVALIS_SANITIZE=thread -DORVALIS_BUILD_BENCHMARKS=OFF
# Only the executables that carry the label: the rest of the suite runs in the other stages.
cmake --build build/tsan -j "${ORVALIS_JOBS:-$(nproc)}" \
  --target concurrency_test concurrency_soak_test engine_tracking_test remote_control_test remote_security_test remote_objects_test \
    thread_team_test thread_count_test guard_concurrency_test tracker_set_test grey_table_test
ctest --test-dir build/tsan --output-on-failure -L concurrency --no-tests=error
