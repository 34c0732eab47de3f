#!/usr/bin/env bash
# Where one search model's time goes: agefit on the example
# (examples/observations.csv, one thread) under `perf record`, in the exact
# and in the search mode, its samples summed by the part of the model they
# fall in (the two sweeps, advection and heat, the markers of the kinematic
# pass and of the model pass, the surface, the ages, the rest), with the
# model's CPU seconds.  A build with frame pointers and symbols goes to
# build-prof/ (RelWithDebInfo, -O2).  Never run by the tests.
#
#   bash bench/model_cost_split.sh            # REPS=3 profiles per mode, summed
#   AGEFIT=/other/build/bin/agefit bash bench/model_cost_split.sh   # another build's
#   (a build without --search-mode: the exact mode alone)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reps=${REPS:-3}
bash tools/install_missing.sh cmake g++ make time >/dev/null
command -v perf >/dev/null || { echo "model_cost_split.sh: needs perf (Debian: linux-perf)" >&2; exit 1; }
if [ -z "${AGEFIT:-}" ]; then
    cmake -S . -B build-prof -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -fno-omit-frame-pointer" >/dev/null
    cmake --build build-prof -j 4 --target agefit >/dev/null
    AGEFIT="$root/build-prof/bin/agefit"
fi
work=$(mktemp -d /tmp/model-cost-split.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp examples/param2.in examples/vhist2.in examples/Denflex.in "$work/"

modes=(exact)
"$AGEFIT" --help | grep -q -- --search-mode && modes+=(search)
for mode in "${modes[@]}"; do
    extra=()
    [ "$mode" = search ] && extra=(--search-mode)
    : > "$work/$mode.txt"
    for r in $(seq "$reps"); do
        OMP_NUM_THREADS=1 /usr/bin/time -o "$work/time.txt" -f '%U %S' \
            perf record -q -F 2000 -o "$work/perf.data" "$AGEFIT" -C "$work" \
            --observed "$root/examples/observations.csv" --threads 1 --quiet "${extra[@]}" \
            >/dev/null 2>&1
        perf report -i "$work/perf.data" --no-children --sort symbol --stdio -q 2>/dev/null \
            >> "$work/$mode.txt"
        echo "cpu $(cat "$work/time.txt")" >> "$work/$mode.txt"
    done
done

/usr/bin/python3 - "$work" "$AGEFIT" "${modes[@]}" <<'PY'
import re, sys
work, agefit = sys.argv[1], sys.argv[2]
# The parts of a model, by the functions their samples fall in (the first
# pattern that matches a symbol).
PARTS = [
    ("horizontal sweep (advected rows' solves, row factors)",
     r"horizontal_block|horizontal_rows|update_row_factors|plan_horizontal|horizontal_sweep"),
    ("vertical sweep (column factors, solves)",
     r"vertical_block|vertical_blocks|column_factors|update_block_factors|check_column_matrix|vertical_rhs"),
    ("advection and heat sources", r"advect|radiogenic|frictional|heat_source|supply_rows|mirror_side"),
    ("surface reset and surface rows", r"reset_row|reset_columns|surface_reset|update_surface_rows"),
    ("markers of the kinematic pass", r"advance_marker_row|advance_markers|advance_marker_rows"),
    ("markers of the model pass (followed nodes)", r"advance_followed_markers"),
    ("ground motion and land surface (both passes)", r"ground_motion|denudation|relief"),
    ("ages, lengths and misfit", r"ages::|agematx::|agefit::|__ieee754_exp|__ieee754_log|exp@@|log@@|pow"),
]
for mode in sys.argv[3:]:
    share = {name: 0.0 for name, _ in PARTS}
    rest, cpu, runs = 0.0, [], 0
    for line in open(f"{work}/{mode}.txt"):
        if line.startswith("cpu "):
            u, s = map(float, line.split()[1:3])
            cpu.append(u + s)
            runs += 1
            continue
        m = re.match(r"\s*([0-9.]+)%\s+\[[.k]\]\s+(.*)", line)
        if not m:
            continue
        pct, sym = float(m.group(1)), m.group(2)
        for name, pat in PARTS:
            if re.search(pat, sym):
                share[name] += pct
                break
        else:
            rest += pct
    cpu.sort()
    med = cpu[len(cpu) // 2]
    print(f"{mode} mode ({agefit}), {runs} profiles, CPU {med:.2f} s a model "
          f"(median; {', '.join(f'{c:.2f}' for c in cpu)}):")
    for name, _ in PARTS:
        print(f"  {share[name] / runs:5.1f} %  {med * share[name] / runs / 100:6.3f} s  {name}")
    print(f"  {rest / runs:5.1f} %  {med * rest / runs / 100:6.3f} s  everything else")
PY
