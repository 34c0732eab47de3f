#!/usr/bin/env bash
# The whole pipeline on the bundled example: builds heatramp, agematx and
# grainmix (Release, in build/ at the top of the source tree; skipped when
# they are newer than every source), runs them in a
# fresh folder, build/example-run/ (removed and recreated on every run), and
# draws the figures of the run into build/example-run/plots/.  The example's
# inputs stay untouched in examples/.
#
# The example: a 100 km x 30 km section cut by a fault dipping 60 degrees with
# a 1 km wide fault zone (15 MPa shear stress), surface and mantle heat flows
# of 60 and 30 mW/m2, three phases of footwall uplift (2, 3 and 1.5 km/Myr)
# over 5 Myr from 10 Ma, three rock samples; before the run every rock is
# held at its first temperature for 20 Myr (the prehistory of agematx and
# agefit), so that rock the run never resets keeps an inherited age.
#
#   1. heatramp: the thermo-kinematic run (about a second, 70 MB of tables);
#   2. agematx: apatite and zircon (U-Th)/He and fission-track ages of every
#      tracked rock from its temperature history ("ages-<system>.dat"), the
#      apatite fission-track ages as "agematx_new.dat" for grainmix, and the
#      predicted apatite track lengths of the rock at the present surface
#      ("lengths.csv");
#   3. grainmix: the rock exposed at 7.0 Ma and a detrital sample of 400 grains;
#   4. tools/plot_run: PNG figures of the isotherms, relief, samples, ages,
#      the detrital distribution and the track lengths;
#   5. agefit: the example model against the synthetic observations of
#      examples/observations.csv (made by examples/make_observations.py from
#      the example with a slightly different history and seeded noise), and
#      tools/plot_fit: its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
programs=(build/bin/heatramp build/bin/agematx build/bin/grainmix build/bin/agefit)

# The build is up to date when the four programs exist in a configured build
# folder and no source, header or build file is newer than the oldest of them.
built() {
    [ -f build/CMakeCache.txt ] || return 1
    local p
    for p in "${programs[@]}"; do [ -x "$p" ] || return 1; done
    local oldest
    oldest=$(ls -t "${programs[@]}" | tail -n 1)
    [ -z "$(find CMakeLists.txt cmake recordio heatramp agematx grainmix ages agefit -newer "$oldest" \
        \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \) \
        -print -quit)" ]
}

if built; then
    bash tools/install_missing.sh python-plot
    echo "0. build: heatramp, agematx, grainmix and agefit are up to date in build/"
else
    bash tools/install_missing.sh cmake g++ make python-plot
    # A fresh build folder is configured without the tests (they need
    # GoogleTest); an existing one keeps its settings.
    options=(-DCMAKE_BUILD_TYPE=Release)
    [ -f build/CMakeCache.txt ] || options+=(-DFAULTHEAT_TESTS=OFF)
    cmake -S . -B build "${options[@]}" >/dev/null
    cmake --build build -j "$jobs" --target heatramp agematx grainmix agefit >/dev/null
fi

run="$root/build/example-run"
rm -rf "$run"
mkdir -p "$run"
cp examples/param2.in examples/vhist2.in examples/Denflex.in "$run"/

echo "1. heatramp: running the example in $run"
"$root/build/bin/heatramp" -C "$run"

echo "2. agematx: cooling ages of the tracked rock (AHe, ZHe, AFT, ZFT), AFT lengths"
"$root/build/bin/agematx" -C "$run" --systems ahe,zhe,aft,zft --for-grainmix aft \
    --lengths lengths.csv --prehistory 20

echo "3. grainmix: rock exposed at 7.0 Ma (apatite fission-track ages)"
"$root/build/bin/grainmix" -C "$run" --deposition-time 7.0 --no-surface-profile

echo "4. plot_run: figures in $run/plots"
tools/plot_run "$run"

echo "5. agefit: the model against examples/observations.csv; plot_fit: its figures"
"$root/build/bin/agefit" -C "$run" --observed examples/observations.csv --prehistory 20 \
    --profiles
tools/plot_fit "$run"

echo
echo "The tables are in $run:"
ls "$run"
