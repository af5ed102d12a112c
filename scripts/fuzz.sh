#!/usr/bin/env bash
# Runs every fuzz target for a bounded time (FUZZ_SECONDS each, default 60) from seeds made by
# the fixture builder, under AddressSanitizer and UndefinedBehaviorSanitizer, several targets
# at a time (FUZZ_PARALLEL, default the number of cores), FUZZ_WORKERS processes per target
# (default 1; FUZZ_WORKERS_<target> for one target) sharing one corpus, inputs of at most
# FUZZ_MAX_LEN bytes (default 65536). FUZZ_CORPUS_DIR keeps the corpora (<dir>/<target>) from
# run to run, so that a run goes on from where the last one stopped; by default they start afresh
# from the seeds in the run's folder. FUZZ_CPUS_<target>=n pins each process of the target to n
# cores of its own (taskset), which bounds the threads the converter starts per input.
# Any finding (crash, sanitizer report, a write outside the scratch folder, an input running over
# 10 s, an allocation over 2 GiB) fails the script; the input that caused it is kept in
# $build/fuzz-artifacts/<target>/.
# Uses the build of scripts/sanitize.sh (built here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD_DIR:-build-sanitize}
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-$(nproc)}
workers=${FUZZ_WORKERS:-1}
max_len=${FUZZ_MAX_LEN:-65536}
targets=${FUZZ_TARGETS:-"tmc tmc2fbx repack databin ddsimport glb2tmc image"}
if [ ! -x "$build/fuzz/make_fuzz_seeds" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTMCKIT_SANITIZE=ON -DTMCKIT_FUZZ=ON >/dev/null
fi
cmake --build "$build"
build=$(cd "$build" && pwd)
root=$(pwd)
work=${FUZZ_WORK_DIR:-$build/fuzz-run}
rm -rf "$work" && mkdir -p "$work"
corpora=${FUZZ_CORPUS_DIR:-$work/corpus}
mkdir -p "$corpora" && corpora=$(cd "$corpora" && pwd)
cores=$(nproc)
"$build/fuzz/make_fuzz_seeds" "$work/seeds" >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local t=$1
  local corpus="$corpora/$t" artifacts="$build/fuzz-artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp "$work/seeds/$t/"* "$corpus/" 2>/dev/null || true
  # The tool's own messages go to standard output, which is closed (-close_fd_mask=1).
  local dirs=("$corpus")
  [ -d "$root/fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  local k pids=() failed=0 own="FUZZ_WORKERS_$t" pin="FUZZ_CPUS_$t" next=$2
  for k in $(seq 1 "${!own:-$workers}"); do
    local run=()
    if [ -n "${!pin:-}" ]; then
      local c list=""
      for c in $(seq 1 "${!pin}"); do list+="${list:+,}$(( next % cores ))"; next=$((next + 1)); done
      run=(taskset -c "$list")
    fi
    (cd "$work" && exec "${run[@]}" "$build/fuzz/fuzz_$t" "${dirs[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len="$max_len" \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/") >"$work/$t.$k.log" 2>&1 &
    pids+=($!)
  done
  for k in "${pids[@]}"; do wait "$k" || failed=1; done
  cat "$work/$t".*.log >"$work/$t.log"
  return $failed
}

status=0
pinned=0
pids=()
names=()
for t in $targets; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "fuzz: no target $t"; status=1; continue; }
  run_target "$t" "$pinned" &
  pids+=($!)
  own="FUZZ_WORKERS_$t" pin="FUZZ_CPUS_$t"
  [ -n "${!pin:-}" ] && pinned=$((pinned + ${!own:-$workers} * ${!pin}))
  names+=("$t")
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || { echo "fuzz: FINDING in ${names[0]} (see $work/${names[0]}.log)"; tail -40 "$work/${names[0]}.log"; status=1; }
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for k in "${!pids[@]}"; do
  wait "${pids[$k]}" || { echo "fuzz: FINDING in ${names[$k]} (see $work/${names[$k]}.log)"; tail -40 "$work/${names[$k]}.log"; status=1; }
done
for t in $targets; do
  [ -f "$work/$t.log" ] && echo "fuzz $t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" |
    grep -o '[0-9]*$' | awk '{ n += $1 } END { print n + 0 }') inputs in ${seconds}s"
done
exit $status
