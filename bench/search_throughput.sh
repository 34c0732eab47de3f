#!/usr/bin/env bash
# Throughput of the search (tools/invert) on this machine with the example
# grid and examples/observations.csv, this build against another one side by
# side in one run (OTHER: a source tree whose build/ holds its programs, such
# as a worktree of the commit before a change; it is configured and built if
# needed; without OTHER only this build is measured).  Never run by the tests.
#
#  1. one example model alone, one thread: the CPU seconds (user + sys) of
#     the other build, of this one (exact) and of this one in search mode,
#     REPS runs of each, interleaved; medians and ratios;
#  2. (CONCURRENT=1) K single-thread models at once, K = 1, 4, 8 and all
#     cores, of this build: models per hour;
#  3. the example search with all cores, 150 + SEARCH_ITERATIONS x 75 models:
#     the other build's (exact, with its own tools/invert) and this build's
#     with search_mode: true, SEARCHES of each, interleaved: models per hour
#     (medians), the cores' share busy with models, the idle tails, and
#     the last searches' iterations replayed in three orders with their
#     models' seconds (bench/dispatch_replay.py);
#  4. a search over kinetic values alone (aft.rmr0, ahe.radius,
#     KINETIC_MODELS models) against a full search of as many models
#     (aft.rmr0, fault_dip), this build, exact: the core-seconds a model (the
#     cores' time over the search with the base model's run before it), and
#     the search's own time.
#
#   OTHER=/path/to/other/tree bash bench/search_throughput.sh
#   REPS=7 SEARCHES=5 SEARCH_ITERATIONS=2 KINETIC_MODELS=500 CONCURRENT=0   (the defaults)
#   SEARCH_OBS=FILE: the observations of section 3's searches (by default the
#   other tree's examples/observations.csv, else this tree's)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
all=$(nproc)
reps=${REPS:-7}
searches=${SEARCHES:-5}
iterations=${SEARCH_ITERATIONS:-2}
kinetic_models=${KINETIC_MODELS:-500}
other=${OTHER:-}
obs="$root/examples/observations.csv"
# The searches of section 3 fit one observation file in both builds, so that
# the NA walks the same misfit landscape and draws comparable models (a search
# converging on shallow faults runs models several times as long): the other
# tree's example observations when there is another build (an older agefit
# may not read this tree's, nor fit their prehistory), else this tree's.
search_obs=${SEARCH_OBS:-$obs}
if [ -n "$other" ] && [ -z "${SEARCH_OBS:-}" ] && [ -f "$other/examples/observations.csv" ]; then
    search_obs="$other/examples/observations.csv"
fi
build() {  # tree: configure and build its programs in <tree>/build
    cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$1/build" -j 4 --target heatramp agematx agefit >/dev/null
}
build "$root"
[ -z "$other" ] || build "$other"
work=$(mktemp -d /tmp/search-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp examples/param2.in examples/vhist2.in examples/Denflex.in "$work/"

echo "machine: $all cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
     "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
commit() { git -C "$1" log -1 --format=%h 2>/dev/null || echo '?'; }
echo "this build: $root ($(commit "$root"))"
[ -z "$other" ] || echo "other build: $other ($(commit "$other"))"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# ---- 1. one model alone
cpu() {  # agefit [options]: the CPU seconds of one run of the example
    OMP_NUM_THREADS=1 /usr/bin/time -o "$work/time.txt" -f '%U %S' "$1" -C "$work" \
        --observed "$obs" --threads 1 --quiet "${@:2}" >/dev/null 2>&1
    awk '{print $1 + $2}' "$work/time.txt"
}
: > "$work/other.txt"; : > "$work/exact.txt"; : > "$work/search.txt"
for r in $(seq "$reps"); do
    [ -z "$other" ] || cpu "$other/build/bin/agefit" >> "$work/other.txt"
    cpu "$root/build/bin/agefit" >> "$work/exact.txt"
    cpu "$root/build/bin/agefit" --search-mode >> "$work/search.txt"
done
e=$(median < "$work/exact.txt"); s=$(median < "$work/search.txt")
echo "one example model, one thread, CPU seconds (median of $reps, interleaved):"
echo "  this build, exact:       $e  ($(paste -sd' ' "$work/exact.txt"))"
echo "  this build, search mode: $s  ($(paste -sd' ' "$work/search.txt"))"
if [ -n "$other" ]; then
    o=$(median < "$work/other.txt")
    echo "  other build:             $o  ($(paste -sd' ' "$work/other.txt"))"
    awk -v o="$o" -v e="$e" -v s="$s" 'BEGIN {
        printf "  exact / other %.3f, search mode / other %.3f\n", e / o, s / o }'
fi

# ---- 2. K models at once
if [ "${CONCURRENT:-0}" = 1 ]; then
    for k in 1 4 8 "$all"; do
        for p in $(seq 1 "$k"); do
            mkdir -p "$work/p$p"
            cp "$work"/*.in "$work/p$p/"
        done
        start=$(date +%s.%N)
        for p in $(seq 1 "$k"); do
            ( for r in $(seq 1 3); do
                  "$root/build/bin/agefit" -C "$work/p$p" --observed "$obs" --threads 1 --quiet
              done ) &
        done
        wait
        end=$(date +%s.%N)
        awk -v k="$k" -v s="$start" -v e="$end" 'BEGIN {
            per = (e - s) / 3
            printf "%3d models at once: %.2f s a model, %.0f models/h\n", k, per, k * 3600 / per }'
    done
fi

# ---- 3. the example search with all cores
search_config() {  # out bin_dir search_mode: the bench search of the example
    cat <<CONF
base: $root/examples
observed: $search_obs
out: $1
bin_dir: $2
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
    [ "$3" = true ] && echo "search_mode: true"
    return 0
}
summary() {  # timing.json label: one line, and "models/h" into the label's file
    /usr/bin/python3 - "$1" "$2" "$work/$2.rates" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))
rate = t["models_run"] * 3600 / t["wall_seconds"]
tail = t.get("idle_tail_share")
print(f"  {sys.argv[2]}: {t['models_run']} models on {t['cores']} cores in {t['wall_seconds']:.1f} s: "
      f"{rate:.0f} models/h; {t['model_seconds'] / t['models_run']:.2f} s a model; cores busy "
      f"with models {100 * t['core_use']:.1f} %" +
      (f"; idle tails {100 * tail:.1f} % of the cores' time" if tail is not None else ""))
open(sys.argv[3], "a").write(f"{rate}\n")
PY
}
run_search() {  # tools_tree bin_dir label search_mode
    rm -rf "$work/search-$3"
    search_config "$work/search-$3" "$2" "$4" > "$work/$3.yaml"
    "$1/tools/invert" "$work/$3.yaml" --quiet
    summary "$work/search-$3/timing.json" "$3"
}
echo "the example search, $((150 + 75 * iterations)) models, all cores ($searches of each, interleaved), fitting $search_obs:"
for r in $(seq "$searches"); do
    [ -z "$other" ] || run_search "$other" "$other/build/bin" other false
    run_search "$root" "$root/build/bin" search-mode true
done
# The idle tails of the last searches replayed in three orders (as drawn,
# by the estimate, by the measured seconds) with their models' seconds.
for label in other search-mode; do
    [ -d "$work/search-$label" ] && /usr/bin/python3 bench/dispatch_replay.py "$work/search-$label"
done
m=$(median < "$work/search-mode.rates")
printf '  median models/h: this build in search mode %.0f\n' "$m"
if [ -n "$other" ]; then
    mo=$(median < "$work/other.rates")
    awk -v a="$m" -v b="$mo" 'BEGIN { printf "  median models/h: other %.0f; search mode / other %.2f\n", b, a / b }'
fi

# ---- 4. kinetic values alone against the full models
kinetic_config() {  # out kinetic
    local per=$(( (kinetic_models - 100) / 8 ))
    local cells=$(( per < 10 ? per : 10 ))
    cat <<CONF
base: $root/examples
observed: $search_obs
out: $1
bin_dir: $root/build/bin
parameters:
CONF
    if [ "$2" = true ]; then
        printf '  aft.rmr0: [0.6, 0.9]\n  ahe.radius: [40.0, 90.0]\n'
    else
        printf '  aft.rmr0: [0.6, 0.9]\n  fault_dip: [55.0, 65.0]\n'
    fi
    cat <<CONF
fixed: {shear_stress: 15.0}
na: {initial: 100, per_iteration: $per, cells: $cells, iterations: 8}
seed: 1
run: {cores: 0}
best: {rerun: false}
CONF
}
echo "searches of $kinetic_models models, all cores: kinetic values alone (aft.rmr0, ahe.radius)" \
     "against full models (aft.rmr0, fault_dip), this build, exact:"
for kind in kinetic full; do
    rm -rf "$work/$kind"
    kinetic_config "$work/$kind" "$([ "$kind" = kinetic ] && echo true || echo false)" \
        > "$work/$kind.yaml"
    tools/invert "$work/$kind.yaml" --quiet
    /usr/bin/python3 - "$work/$kind/timing.json" "$kind" "$work/per_model.txt" <<'PY'
import json, os, sys
t = json.load(open(sys.argv[1]))
# The base model's run before the models (the kinetic search's thermal model).
first = json.load(open(os.path.join(os.path.dirname(sys.argv[1]), "search.json")))
per = (t["wall_seconds"] * t["cores"] + first["preflight_seconds"]) / t["models_run"]
own = (t["draw_seconds"] + t["bookkeeping_seconds"]) * t["cores"] + t["wrapper_seconds"]
print(f"  {sys.argv[2]}: {t['models_run']} models in {t['wall_seconds']:.1f} s on {t['cores']} cores: "
      f"{per:.3f} core-seconds a model ({t['model_seconds'] / t['models_run']:.3f} s in agefit); "
      f"the search's own time {100 * own / (t['wall_seconds'] * t['cores']):.1f} % of the cores'")
open(sys.argv[3], "a").write(f"{per}\n")
PY
done
awk 'NR == 1 {k = $1} NR == 2 {f = $1} END { printf "  full / kinetic per model: %.1f\n", f / k }' \
    "$work/per_model.txt"
