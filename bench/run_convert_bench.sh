#!/usr/bin/env bash
# Builds the deck generator and the conversion benchmark, then converts decks of one
# million and five million nodes and prints the figures of each run.
#
#   bench/run_convert_bench.sh            # both sizes
#   bench/run_convert_bench.sh 200000     # other node counts
#   STEPS=3 bench/run_convert_bench.sh    # decks of several steps (see gen_deck: 1, 3, set)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench}"
work="${BENCH_DIR:-${TMPDIR:-/tmp}/solvanto_convert_bench}"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000000 5000000)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" gen_deck bench_convert >/dev/null
mkdir -p "$work"
steps="${STEPS:-1}"
suffix=""
[ "$steps" = 1 ] || suffix="_steps_$steps"
for nodes in "${sizes[@]}"; do
  name="block_${nodes}${suffix}"
  deck="$work/$name.inp"
  [ -f "$deck" ] || "$build/bench/gen_deck" "$nodes" "$deck" "$steps"
  echo "== $nodes nodes, steps: $steps"
  "$build/bench/bench_convert" "$deck"
  rm -rf "$work/$name"
done
