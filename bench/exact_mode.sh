#!/usr/bin/env bash
# The exact mode against another build (OTHER: a source tree whose build/
# holds its programs, such as a worktree of the commit before a change):
#  1. every table of heatramp on the example, the 2 Myr single phase, the
#     40 km section and the regression case, and agefit's three tables on
#     the example with examples/observations.csv, byte for byte (cmp), with
#     1, 4 and all threads;
#  2. the CPU seconds (user + sys) of heatramp on the example and the 2 Myr
#     case and of agefit on the example, one thread, REPS runs of each build,
#     interleaved: medians and ratios.
# Never run by the tests.
#
#   OTHER=/path/to/other/tree bash bench/exact_mode.sh      # REPS=7
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
other=${OTHER:?OTHER=/path/to/another/source/tree}
reps=${REPS:-7}
all=$(nproc)
for tree in "$root" "$other"; do
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$tree/build" -j 4 --target heatramp agefit >/dev/null
done
work=$(mktemp -d /tmp/exact-mode.XXXXXX)
trap 'rm -rf "$work"' EXIT
obs="$root/examples/observations.csv"
declare -A case_dir=([example]=examples [single_phase_2myr]=bench/single_phase_2myr
                     [section_40km]=bench/section_40km [regression]=tests/regression)

inputs() {  # case folder: the case's three inputs (the example's Denflex.in if it has none)
    mkdir -p "$2"
    cp "$root/${case_dir[$1]}"/param2.in "$root/${case_dir[$1]}"/vhist2.in "$2/"
    if [ -f "$root/${case_dir[$1]}/Denflex.in" ]; then cp "$root/${case_dir[$1]}/Denflex.in" "$2/"
    else cp "$root/examples/Denflex.in" "$2/"; fi
}
same=0 differ=0
for t in 1 4 "$all"; do
    for c in example single_phase_2myr section_40km regression; do
        for b in this other; do
            rm -rf "$work/$b"; inputs "$c" "$work/$b"
            bin="$root/build/bin"; [ "$b" = other ] && bin="$other/build/bin"
            OMP_WAIT_POLICY=PASSIVE "$bin/heatramp" -C "$work/$b" --quiet --threads "$t" >/dev/null
        done
        n=0
        for f in "$work"/other/*.dat; do
            n=$((n + 1))
            if cmp -s "$f" "$work/this/$(basename "$f")"; then same=$((same + 1))
            else differ=$((differ + 1)); echo "  DIFFERS: heatramp $c, $t threads, $(basename "$f")"; fi
        done
        echo "heatramp $c, $t threads: $n tables compared"
    done
    for b in this other; do
        rm -rf "$work/$b"; inputs example "$work/$b"
        bin="$root/build/bin"; [ "$b" = other ] && bin="$other/build/bin"
        OMP_WAIT_POLICY=PASSIVE "$bin/agefit" -C "$work/$b" --observed "$obs" --quiet --threads "$t"
    done
    for f in predictions.csv length_predictions.csv misfit.json; do
        if cmp -s "$work/other/$f" "$work/this/$f"; then same=$((same + 1))
        else differ=$((differ + 1)); echo "  DIFFERS: agefit, $t threads, $f"; fi
    done
    echo "agefit example, $t threads: 3 tables compared"
done
echo "tables byte for byte the same: $same; differing: $differ"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
cpu() {  # program args...: CPU seconds of one run
    OMP_NUM_THREADS=1 /usr/bin/time -o "$work/time.txt" -f '%U %S' "$@" >/dev/null 2>&1
    awk '{print $1 + $2}' "$work/time.txt"
}
for c in example single_phase_2myr; do inputs "$c" "$work/cpu-$c"; done
for job in "heatramp example" "heatramp single_phase_2myr" "agefit example"; do
    read -r prog c <<< "$job"
    : > "$work/a.txt"; : > "$work/b.txt"
    for r in $(seq "$reps"); do
        for b in other this; do
            bin="$root/build/bin"; [ "$b" = other ] && bin="$other/build/bin"
            args=(-C "$work/cpu-$c" --quiet --threads 1)
            [ "$prog" = agefit ] && args+=(--observed "$obs")
            cpu "$bin/$prog" "${args[@]}" >> "$work/$([ "$b" = other ] && echo a || echo b).txt"
        done
    done
    a=$(median < "$work/a.txt"); b=$(median < "$work/b.txt")
    awk -v a="$a" -v b="$b" -v j="$job" -v r="$reps" 'BEGIN {
        printf "%-28s CPU s (median of %d, interleaved): other %.3f, this %.3f, this / other %.3f\n",
               j, r, a, b, b / a }'
done
