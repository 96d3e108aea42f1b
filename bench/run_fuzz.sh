#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a given time
# (seconds, default 60), all at once. Reports executions and findings per target.
# Findings (crash-*, timeout-*, leak-*, oom-* files) land in build-fuzz/findings/<target>/;
# the corpora grow in build-fuzz/corpus/<target>/, seeded from the test fixtures and the
# kept corpus tests/fuzz/corpus/<target>/ (FUZZ_BUILD_DIR names another build folder).
# FUZZ_FORK=N runs N processes per target (libFuzzer's -fork, findings do not stop it);
# mind the machine's other users. The targets write their files into /dev/shm.
# fuzz_tags drives the editor's text widget: each of its processes runs on an Xvfb
# display of its own, started here and ended when the run (and the merge) is over.
#
#   bench/run_fuzz.sh 1800                  # half an hour per target
#   bench/run_fuzz.sh 60 fuzz_deck          # one target
#   FUZZ_FORK=3 bench/run_fuzz.sh 3600 fuzz_deck
#
# Each sanitizer report (a crash, a leak) is also written whole to
# build-fuzz/reports/<target>/report.<pid>: fork mode keeps only its first lines.
#
# FUZZ_SANITIZE=0 builds the targets without AddressSanitizer and UBSan (into
# build-fuzz-plain unless FUZZ_BUILD_DIR names another folder): two to three times the
# executions a second, for volume; the differential targets still compare every
# input, and the test suite replays what they keep in its sanitizer build.
#
# FUZZ_KEEP=1 then merges what the run found into the kept corpus: only inputs that
# reach code or features the kept ones do not (libFuzzer's -merge=1; for the deck
# target code only), so it stays small.
# The test suite replays the kept corpus (tests/test_fuzz_replay.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
sanitize="${FUZZ_SANITIZE:-1}"
if [ "$sanitize" = 0 ]; then
  bdir="${FUZZ_BUILD_DIR:-build-fuzz-plain}"; sanitize_flag=OFF
else
  bdir="${FUZZ_BUILD_DIR:-build-fuzz}"; sanitize_flag=ON
fi
shift || true

scripts/setup
need=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${need[@]}"
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B $bdir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSOLVANTO_FUZZ=ON -DSOLVANTO_FUZZ_SANITIZE=$sanitize_flag >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do
    t=$(basename "$f" .cpp)
    [ "$t" = fuzz_entries ] || targets+=("$t")
  done
fi
# Only the targets: the program and the tests are not built for fuzzing (without the
# sanitizers nothing else would link the coverage hooks).
ninja -C $bdir "${targets[@]}"

seed() {  # target -> seed files
  case "$1" in
    fuzz_deck) find examples tests/data tests/fuzz/seeds -name '*.inp' ;;
    fuzz_results) find tests/data -name 'job.res.*' ;;
    fuzz_status) find tests/data -path '*status*' -type f ;;
    fuzz_save) find tests/data/deck_model/expected -name '*.msh' ;;
    fuzz_tags) find tests/fuzz/seeds/tags -type f ;;
  esac
  [ -d "tests/fuzz/corpus/$1" ] && find "tests/fuzz/corpus/$1" -type f
  true
}

# fuzz_tags: one Xvfb display per process. Processes that share a display share its
# selections (the clipboard, PRIMARY): one process's copy would reach another's paste.
xvfb_pids=()
trap 'for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT
start_display() {  # -> the display's number, in $display
  local f="$bdir/xvfb.${#xvfb_pids[@]}.display"
  rm -f "$f"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$f" >"$bdir/xvfb.log" 2>&1 &
  xvfb_pids+=($!)
  for _ in $(seq 100); do [ -s "$f" ] && break; sleep 0.1; done
  display=":$(head -1 "$f")"
}
# The editor's texts: a starting text and some 60 edits fit in a few kilobytes.
max_len_for() { [ "$1" = fuzz_tags ] && echo 4096 || echo 65536; }

run_target() {  # target, log, extra libFuzzer options...
  local t="$1" log="$2"; shift 2
  local reports="$PWD/$bdir/reports/$t"
  mkdir -p "$reports"
  # The editor's target checks for leaks after each input only. Tk 8.6.13 itself loses
  # a little memory on some text commands (the flags of a delete of several ranges, the
  # separator that an undo or a redo takes off its stack); in Tcl's allocator these
  # pile up in its 16 KB blocks, which the check at a long job's exit then reports
  # without an input to blame (see bench/README.md).
  local at_exit=1
  [ "$t" = fuzz_tags ] && at_exit=0
  ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=$at_exit:log_path="$reports/report" \
    LSAN_OPTIONS=suppressions="$PWD/tests/fuzz/lsan.supp" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$bdir/tests/fuzz/$t" "$corpus" "$@" -dict="$PWD/tests/fuzz/dict/$t.dict" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len="$(max_len_for "$t")" -print_final_stats=1 -artifact_prefix="$findings/" \
      >"$log" 2>&1 &
  pids+=($!)
}
ignore=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
pids=()
for t in "${targets[@]}"; do
  # Absolute paths: the targets change their working folder.
  corpus="$PWD/$bdir/corpus/$t"; findings="$PWD/$bdir/findings/$t"
  mkdir -p "$corpus" "$findings"
  while read -r f; do [ -n "$f" ] && cp -n "$f" "$corpus/" 2>/dev/null || true; done < <(seed "$t")
  n="${FUZZ_FORK:-1}"
  if [ "$t" = fuzz_tags ]; then
    # Each process on a display of its own, each in libFuzzer's fork mode (one
    # worker) so that a finding does not end it; all grow the one corpus.
    for i in $(seq "$n"); do
      start_display
      fork=(); [ "$n" -gt 1 ] && fork=(-fork=1 "${ignore[@]}")
      DISPLAY="$display" run_target "$t" "$bdir/$t.$i.log" "${fork[@]}"
    done
  else
    fork=(); [ "$n" -gt 1 ] && fork=(-fork="$n" "${ignore[@]}")
    run_target "$t" "$bdir/$t.log" "${fork[@]}"
  fi
done
status=0
for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done

for t in "${targets[@]}"; do
  if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    mkdir -p "tests/fuzz/corpus/$t"
    # The deck target tells some 30000 features (edges by hit counts) apart; keeping one
    # input per feature would keep thousands, so its kept corpus covers every edge only.
    counters=(); [ "$t" = fuzz_deck ] && counters=(-use_counters=0)
    display="${DISPLAY:-}"; [ "$t" = fuzz_tags ] && start_display
    DISPLAY="$display" LSAN_OPTIONS=suppressions="$PWD/tests/fuzz/lsan.supp" \
      "$bdir/tests/fuzz/$t" -merge=1 "${counters[@]}" -max_len="$(max_len_for "$t")" -timeout=20 \
      "$PWD/tests/fuzz/corpus/$t" "$PWD/$bdir/corpus/$t" >"$bdir/$t.merge.log" 2>&1
  fi
  # Per log: libFuzzer's final statistics (one process), or the last status line of
  # -fork; summed over the processes of fuzz_tags.
  execs=0
  for log in "$bdir/$t.log" "$bdir/$t".[0-9]*.log; do
    [ -f "$log" ] || continue
    [ "$t" = fuzz_tags ] && [ "$log" = "$bdir/$t.log" ] && continue
    e=$(grep -a -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1 || true)
    [ -z "$e" ] && e=$(grep -a -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    execs=$((execs + ${e:-0}))
  done
  found=$(find "$bdir/findings/$t" -type f | wc -l)
  corpus=$(find "$bdir/corpus/$t" -type f | wc -l)
  echo "$t: executions=$execs findings=$found corpus=$corpus (logs $bdir/$t*.log)"
done
exit $status
