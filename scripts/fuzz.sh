#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target (tests/fuzz), one after the other.
#   scripts/fuzz.sh [SECONDS]   each target SECONDS (default 60); the corpus a run grows is kept
#                               in build/fuzz/corpus/TARGET for the next run
#   scripts/fuzz.sh --smoke     each target 3 s, after every saved crash input is replayed
#                               (the short run of scripts/test.sh)
# SMSDESK_FUZZ_TARGETS="bar_reply location" limits the run to those targets.
# SMSDESK_FUZZ_TIMEOUT=SECONDS (default 10) is how long one input may take before it counts as a
# hang; a long run at low priority beside builds needs more, or a starved process looks hung.
# Prints executions, coverage and crashes per target. An input that crashes a target (or breaks
# one of its checks, or hangs it) is saved in tests/fuzz/regressions/TARGET/; commit it with
# the fix, and every later run replays it. Exit status 1 when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=
seconds=60
case "${1:-}" in
  --smoke) smoke=1 seconds=3 ;;
  '') ;;
  *[!0-9]* | 0)
    echo "usage: scripts/fuzz.sh [SECONDS | --smoke]" >&2
    exit 2
    ;;
  *) seconds=$1 ;;
esac

bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"  # a clone elsewhere reuses cached objects
export CCACHE_NOHASHDIR=true                       # ... though -g writes the build folder
# Qt Test puts the test's source and build folders in every compile line; nothing here reads
# them (no QFINDTESTDATA), so they are left out of the cache key.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
cmake --preset fuzz -DSMSDESK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset fuzz -j 2

bin=build/fuzz/tests/fuzz
work=build/fuzz/corpus
logs=build/fuzz/logs
mkdir -p "$work" "$logs"

if [ -n "${SMSDESK_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$SMSDESK_FUZZ_TARGETS"
else
  targets=()
  for f in "$bin"/fuzz_*; do
    [ -x "$f" ] && targets+=("${f#"$bin"/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built in $bin" >&2
  exit 1
fi

failed=0

# Every saved crash input first: a fixed fault stays fixed.
replayed=0
for name in "${targets[@]}"; do
  dir=tests/fuzz/regressions/$name
  [ -d "$dir" ] || continue
  inputs=()
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f -print0 | sort -z)
  [ ${#inputs[@]} -gt 0 ] || continue
  replayed=$((replayed + ${#inputs[@]}))
  if ! "$bin/fuzz_$name" -artifact_prefix="$logs/replay-$name-" "${inputs[@]}" \
    >"$logs/replay-$name.log" 2>&1; then
    echo "fuzz: $name fails on a saved input in $dir:" >&2
    grep -E "ERROR|SUMMARY|fuzz check failed|runtime error|Running:" "$logs/replay-$name.log" |
      tail -n 8 >&2
    failed=1
  fi
done
echo "fuzz: replayed $replayed saved crash input(s)"

stat_of() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }

printf '%-20s %8s %12s %10s %8s %8s %8s\n' target seconds executions exec/s cov features crashes
for name in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$name
  artifacts=tests/fuzz/regressions/$name
  mkdir -p "$work/$name" "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  log=$logs/$name.log
  # Ten million runs are enough for one sitting; a long run stops at whichever comes first.
  hang=${SMSDESK_FUZZ_TIMEOUT:-10}
  args=(-max_total_time="$seconds" -runs=10000000 -print_final_stats=1 -timeout="$hang"
    -report_slow_units="$hang" -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$work/$name")
  [ -d "$seeds" ] && args+=("$seeds")
  # The platform's separators and markers let mutations reach past the first field.
  args+=(-dict=tests/fuzz/platform.dict)
  start=$(date +%s)
  status=0
  "$bin/fuzz_$name" "${args[@]}" >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  after=$(find "$artifacts" -type f | wc -l)
  crashes=$((after - before))
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  [ "$crashes" -eq 0 ] || failed=1
  execs=$(stat_of number_of_executed_units "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  rate=$(( ${execs:-0} / (took > 0 ? took : 1) ))
  printf '%-20s %8s %12s %10s %8s %8s %8s\n' "$name" "$took" "${execs:-?}" "$rate" "${cov:-?}" \
    "${ft:-?}" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|fuzz check failed|runtime error|artifact" "$log" | tail -n 6 >&2
  fi
done
[ -z "$smoke" ] || [ "$failed" -eq 0 ] || echo "fuzz: short run failed (logs in $logs)" >&2
exit "$failed"
