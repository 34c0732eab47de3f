#!/usr/bin/env bash
# agefit against heatramp alone on the example: examples/observations.csv
# (30 bedrock rows in four systems, one detrital sample of 100 grains), the
# same inputs, the same thread count.  Prints the median wall time and peak
# memory (/usr/bin/time -f '%e %M') of REPS runs each, and the ratio.
#   bash bench/agefit_vs_heatramp.sh [THREADS ...]   (default: 1 and 4; REPS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reps=${REPS:-5}
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 4)
bash tools/install_missing.sh cmake g++ make time
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 4 --target heatramp agefit >/dev/null
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp examples/param2.in examples/vhist2.in examples/Denflex.in examples/observations.csv "$run"/

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
measure() {  # program args...: "<median seconds> <median peak KB>"
    local times=() mems=()
    for _ in $(seq "$reps"); do
        local out
        /usr/bin/time -o "$run/time.txt" -f '%e %M' "$@" >/dev/null 2>&1
        out=$(tail -1 "$run/time.txt")
        times+=("${out% *}")
        mems+=("${out#* }")
    done
    echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${mems[@]}" | median)"
}
printf '%-8s %12s %12s %12s %12s %8s %8s\n' threads heatramp_s heatramp_KB agefit_s agefit_KB time mem
for t in "${threads[@]}"; do
    read -r hs hm < <(measure "$root/build/bin/heatramp" -C "$run" --quiet --threads "$t")
    read -r as am < <(measure "$root/build/bin/agefit" -C "$run" --observed "$run/observations.csv" \
                              --quiet --threads "$t")
    printf '%-8s %12s %12s %12s %12s %8.3f %8.3f\n' "$t" "$hs" "$hm" "$as" "$am" \
        "$(echo "$as / $hs" | bc -l)" "$(echo "$am / $hm" | bc -l)"
done
