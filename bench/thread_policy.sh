#!/usr/bin/env bash
# The thread policy on a shared machine: the 2 Myr single-phase case
# (bench/single_phase_2myr/) run by heatramp with its default threads, in the
# three situations the policy is made for, each beside its reference:
#   1. alone: the default run against the former default (every core, the
#      thread runtime's own waiting: --threads <cores>, GOMP_SPINCOUNT=300000);
#   2. two default runs started together against one alone;
#   3. beside <cores> busy single-thread processes: the default run against
#      --threads 1 beside them.
# Each figure is the median of REPS repetitions (interleaved); the ratios are
# those the policy must keep below 1.1, 2.5 and 1.2.  The machine's load is
# shown before and after: on a shared machine the figures move with it.
# On a loaded machine the former default can take minutes (it spins on the
# cores the other work needs): it is stopped after FORMER_LIMIT seconds
# (default 60) and shown as at least that.  Never run by the tests.
#
#   bash bench/thread_policy.sh          # REPS=5
#   REPS=9 FORMER_LIMIT=300 bash bench/thread_policy.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reps=${REPS:-5}
former_limit=${FORMER_LIMIT:-60}
cores=$(nproc)
bash tools/install_missing.sh cmake g++ make
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFAULTHEAT_TESTS=OFF >/dev/null
cmake --build build -j 4 --target heatramp >/dev/null
heatramp="$root/build/bin/heatramp"

work=$(mktemp -d)
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# One run in a fresh folder `name`; prints its wall time in seconds.  The
# arguments after the name are the environment changes and options; a run
# stopped at `limit` seconds (0: none) leaves the file `name`.stopped.
run() {
    local name=$1
    shift
    rm -rf "${work:?}/$name" && mkdir "$work/$name"
    cp bench/single_phase_2myr/param2.in bench/single_phase_2myr/vhist2.in examples/Denflex.in "$work/$name"/
    local t0 t1 status=0
    t0=$(date +%s.%N)
    timeout "${limit:-0}" env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT "$@" \
        -C "$work/$name" --quiet || status=$?
    t1=$(date +%s.%N)
    if [ "$status" = 124 ]; then
        touch "$work/$name.stopped"
    elif [ "$status" != 0 ]; then
        echo "thread_policy.sh: run $name ended with status $status" >&2
        exit 1
    fi
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "machine: $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "before: $(uptime)"

# 1 and 2: alone (default and former default), and two default runs together.
: >"$work/alone" >"$work/former" >"$work/pair"
for ((r = 0; r < reps; ++r)); do
    run a "$heatramp" >>"$work/alone"
    limit=$former_limit run f GOMP_SPINCOUNT=300000 "$heatramp" --threads "$cores" >>"$work/former"
    run pair1 "$heatramp" >"$work/time1" &
    run pair2 "$heatramp" >"$work/time2" &
    wait
    cat "$work/time1" "$work/time2" | sort -g | tail -n 1 >>"$work/pair"
done

# 3: beside busy single-thread processes, default and one thread.
for ((k = 0; k < cores; ++k)); do
    bash -c 'while :; do :; done' &
    busy+=($!)
done
sleep 1
: >"$work/busy_default" >"$work/busy_one"
for ((r = 0; r < reps; ++r)); do
    run b "$heatramp" >>"$work/busy_default"
    run o "$heatramp" --threads 1 >>"$work/busy_one"
done
for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
busy=()
echo "after:  $(uptime)"

alone=$(median <"$work/alone")
former=$(median <"$work/former")
pair=$(median <"$work/pair")
busy_default=$(median <"$work/busy_default")
busy_one=$(median <"$work/busy_one")
echo
echo "medians of $reps runs, wall seconds"
for f in alone former pair busy_default busy_one; do echo "  $f: $(paste -sd' ' "$work/$f")"; done
at_least=""
[ ! -e "$work/f.stopped" ] || at_least=">="
printf '1. alone:             default %6.2f s, former default %s%.2f s   ratio %s%s (bound 1.10)\n' \
    "$alone" "$at_least" "$former" "${at_least:+<=}" "$(ratio "$alone" "$former")"
printf '2. two together:      slower of the two %6.2f s, one alone %6.2f s   ratio %s (bound 2.50)\n' \
    "$pair" "$alone" "$(ratio "$pair" "$alone")"
printf '3. beside %2d busy:    default %6.2f s, --threads 1 %6.2f s   ratio %s (bound 1.20)\n' \
    "$cores" "$busy_default" "$busy_one" "$(ratio "$busy_default" "$busy_one")"
