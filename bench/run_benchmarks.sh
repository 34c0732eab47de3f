#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/ at the top of the source tree)
# and runs them all: the heat step on the example grid (1001 x 231) and on the
# largest grid (1001 x 751) in ns per node-step, the floors of its arithmetic
# on one thread, the cost of a parallel region and of a barrier, the
# thermal-history and temperature-table writers in fields per second, and
# three whole heatramp runs
# (the example, the 2 Myr single-phase case of bench/single_phase_2myr/ and
# the example on a 40 km section, bench/section_40km/)
# with their wall time and peak memory; each with 1 thread and with all the
# cores of the machine.  Never run by the tests.
#
#   bash bench/run_benchmarks.sh            # everything
#   REPS=5 bash bench/run_benchmarks.sh     # more repetitions per figure
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
all=$(nproc)
reps=${REPS:-3}
bash tools/install_missing.sh cmake g++ make benchmark time


cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFAULTHEAT_BENCH=ON -DFAULTHEAT_TESTS=OFF >/dev/null
cmake --build build-bench -j 4 >/dev/null
bin="$root/build-bench/bin"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
gbench=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)

# Google Benchmark medians: threads, program, then the program's options.
medians() {
    local t=$1 program=$2
    shift 2
    OMP_NUM_THREADS=$t "$bin/$program" "${gbench[@]}" "$@" 2>/dev/null |
        grep -E '^BM_' | grep -vE '_(mean|stddev|cv) ' || true
}
for t in 1 "$all"; do
    echo
    echo "== heat step, $t thread(s): ns per node-step = 1e9 / items_per_second"
    medians "$t" bench_solver --benchmark_filter='BM_heat_step'
done
echo
echo "== floors of the heat step, 1 thread: ns per node = 1e9 / items_per_second"
medians 1 bench_solver --benchmark_filter='BM_floor'
for t in 1 "$all"; do
    echo
    echo "== a parallel region and a barrier, $t thread(s) (BM_barrier: 1000 barriers)"
    medians "$t" bench_solver --benchmark_filter='BM_parallel_region|BM_barrier'
done
for t in 1 "$all"; do
    echo
    echo "== table writers, $t thread(s): fields/s"
    medians "$t" bench_writers
done

# Whole runs in fresh temporary folders; the best of $reps runs is shown.
# Node-steps of the 2 Myr case: 1001 x 231 nodes, 2874 steps that move the field.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
whole_run() {  # name, input folder, threads, node-steps (0: not shown)
    local name=$1 inputs=$2 t=$3 nodesteps=$4 best="" mem=""
    for ((r = 0; r < reps; ++r)); do
        rm -rf "$work/run" && mkdir "$work/run"
        cp "$inputs"/param2.in "$inputs"/vhist2.in "$work/run"/
        cp examples/Denflex.in "$work/run"/
        (cd "$work/run" && OMP_NUM_THREADS=$t /usr/bin/time -f '%e %M' -o "$work/time" \
            "$bin/heatramp" --quiet >/dev/null)
        read -r wall kb <"$work/time"
        if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
        if [ -z "$mem" ] || [ "$kb" -gt "$mem" ]; then mem=$kb; fi
    done
    printf '%-22s %2d thread(s): wall %6.2f s, peak %5.1f MB' "$name" "$t" "$best" \
        "$(awk -v k="$mem" 'BEGIN { print k / 1024 }')"
    [ "$nodesteps" = 0 ] || printf ', %.2f ns per node-step' \
        "$(awk -v w="$best" -v n="$nodesteps" 'BEGIN { print w * 1e9 / n }')"
    echo
}
echo
echo "== age models, 1 thread: one path (us); the track-length distribution of 50 samples"
medians 1 bench_ages --benchmark_filter='aft|length'
echo
echo "== whole runs (best of $reps)"
for t in 1 "$all"; do
    whole_run example examples "$t" 0
    whole_run "2 Myr single phase" bench/single_phase_2myr "$t" $((1001 * 231 * 2874))
    whole_run "40 km section" bench/section_40km "$t" 0
done
