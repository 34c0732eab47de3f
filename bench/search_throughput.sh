#!/usr/bin/env bash
# Throughput of the search (tools/invert) on this machine with the example
# grid and examples/observations.csv: one agefit model alone, K single-thread
# models at once (K = 1, 4, 8 and all cores) as models per hour, and a search
# of SEARCH_MODELS models with all cores: models per hour and the search's own
# time (drawing, bookkeeping, per-model folders) against the models' time.
# Never run by the tests.
#
#   bash bench/search_throughput.sh               # REPS=3 models per process
#   REPS=5 SEARCH_ITERATIONS=4 bash bench/search_throughput.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
all=$(nproc)
reps=${REPS:-3}
iterations=${SEARCH_ITERATIONS:-2}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 4 --target heatramp agematx agefit >/dev/null
agefit="$root/build/bin/agefit"
obs="$root/examples/observations.csv"
work=$(mktemp -d /tmp/search-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "machine: $all cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
     "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

one_model() {  # folder: one agefit model of the example, one thread
  "$agefit" -C "$1" --observed "$obs" --threads 1 --quiet
}

for k in 1 4 8 "$all"; do
  for p in $(seq 1 "$k"); do
    mkdir -p "$work/p$p"
    cp examples/param2.in examples/vhist2.in examples/Denflex.in "$work/p$p/"
  done
  start=$(date +%s.%N)
  for p in $(seq 1 "$k"); do
    ( for r in $(seq 1 "$reps"); do one_model "$work/p$p"; done ) &
  done
  wait
  end=$(date +%s.%N)
  awk -v k="$k" -v r="$reps" -v s="$start" -v e="$end" 'BEGIN {
    per = (e - s) / r
    printf "%3d models at once: %.2f s a model, %.0f models/h\n", k, per, k * 3600 / per }'
done

# A search with all cores: 150 + iterations x 75 models of the example search.
cat > "$work/search.yaml" <<CONF
base: $root/examples
observed: $obs
out: $work/search
bin_dir: $root/build/bin
parameters:
  phase2.footwall_rate: [-5.0, -1.0]
  phase2.start: [1.0, 3.0]
  fault_dip: [45.0, 75.0]
fixed: {shear_stress: 15.0}
na: {initial: 150, per_iteration: 75, cells: 15, iterations: $iterations}
seed: 1
run: {cores: 0}
best: {rerun: false}
CONF
tools/invert "$work/search.yaml" --quiet
/usr/bin/python3 - "$work/search/timing.json" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))
own = (t["draw_seconds"] + t["bookkeeping_seconds"]) * t["cores"] + t["wrapper_seconds"]
print(f"search: {t['models_run']} models on {t['cores']} cores in {t['wall_seconds']:.1f} s: "
      f"{t['models_run'] * 3600 / t['wall_seconds']:.0f} models/h; "
      f"{t['model_seconds'] / t['models_run']:.2f} s a model; cores busy with models "
      f"{100 * t['core_use']:.1f} %")
print(f"search's own time: drawing {t['draw_seconds']:.3f} s, bookkeeping "
      f"{t['bookkeeping_seconds']:.3f} s, per-model folders "
      f"{t['wrapper_seconds']:.2f} s: {100 * own / t['model_seconds']:.2f} % of the models' "
      f"{t['model_seconds']:.0f} s")
PY
