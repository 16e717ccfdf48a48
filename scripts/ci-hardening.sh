#!/usr/bin/env bash
# The hardening pass that CI runs after the normal test run: a Release build of everything (not
# run), every test under AddressSanitizer and UndefinedBehaviorSanitizer, every test under
# ThreadSanitizer, and each fuzzer for a bounded time. Any sanitizer report or fuzzer finding fails the run. Each build has its own folder.
#
# ThreadSanitizer runs the whole test set rather than a list of the suites that use threads, so
# that a suite added later is never left out; the suites without threads cost it little.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${KESTROVANE_FUZZ_SECONDS:-30}

bash scripts/setup.sh

# A report ends the process with an error, so that its test (or fuzzer) fails.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Qt and the other system libraries are not built with ThreadSanitizer: it cannot see their
# own locks (Qt's are futexes), so their allocations and copies handed between Qt's threads
# read as races. Those calls are not judged; every access and lock of our own code still is.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
export QT_QPA_PLATFORM=offscreen

run_tests() {
    local build=$1
    shift
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVANE_BENCH=OFF "$@"
    cmake --build "$build" --parallel "$jobs"
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
}

# The benchmarks are timed in Release: that build, tests included, must stay sound. Built only.
echo "== Release: everything built, benchmarks included"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release --parallel "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
run_tests build-asan -DKESTROVANE_ASAN=ON

echo "== ThreadSanitizer: every test"
run_tests build-tsan -DKESTROVANE_TSAN=ON

echo "== Fuzzers, ${fuzz_seconds} s each"
fuzz_build=build-fuzz
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
    -DKESTROVANE_FUZZ=ON -DKESTROVANE_TESTS=OFF -DKESTROVANE_BENCH=OFF
cmake --build "$fuzz_build" --parallel "$jobs" --target fuzzers

# One fuzzer: its log goes to a file, shown whole when it found something. New inputs go to
# corpus/<name>, the seeds stay as they were written.
run_fuzzer() {
    local name=$1
    local dir=$fuzz_build/fuzz
    mkdir -p "$dir/corpus/$name" "$dir/findings"
    if "$dir/fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$name-" "$dir/corpus/$name" "$dir/seeds/$name" > "$dir/$name.log" 2>&1; then
        echo "fuzz_$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$dir/$name.log")"
    else
        cat "$dir/$name.log"
        echo "fuzz_$name: FOUND A FAULT (input kept in $dir/findings/)"
        return 1
    fi
}
export -f run_fuzzer
export fuzz_build fuzz_seconds

# The fuzzers are named after their sources, fuzz/<name>_fuzz.cpp.
for source in fuzz/*_fuzz.cpp; do
    basename "$source" _fuzz.cpp
done | xargs -P "$jobs" -I{} bash -c 'run_fuzzer {}'
