#!/usr/bin/env bash
# Builds heatramp and grainmix (Release, in build/ at the top of the source
# tree) and runs the bundled example in a fresh folder, build/example-run/,
# which is removed and recreated on every run.  The example's inputs stay
# untouched in examples/.
#
# The example: a 100 km x 30 km section cut by a fault dipping 60 degrees with
# a 1 km wide fault zone (15 MPa shear stress), surface and mantle heat flows
# of 60 and 30 mW/m2, three phases of footwall uplift (2, 3 and 1.5 km/Myr)
# over 5 Myr from 10 Ma, three rock samples.  The run takes some 10-20 s and
# leaves about 70 MB of tables.
#
# grainmix then picks the rock exposed at 7.0 Ma.  It needs a table of
# cooling ages, "agematx_new.dat", which heatramp does not make (it comes from
# a thermochronology model outside this system); the script writes a simple
# stand-in derived from "stime.dat": every rock is given a cooling age 1.5 Myr
# older than the age at which it reached the surface.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash tools/install_missing.sh cmake g++ make

# A fresh build folder is configured without the tests (they need GoogleTest);
# an existing one keeps its settings.
options=(-DCMAKE_BUILD_TYPE=Release)
[ -f build/CMakeCache.txt ] || options+=(-DFAULTHEAT_TESTS=OFF)
cmake -S . -B build "${options[@]}" >/dev/null
cmake --build build -j "$jobs" --target heatramp grainmix >/dev/null

run="$root/build/example-run"
rm -rf "$run"
mkdir -p "$run"
cp examples/param2.in examples/vhist2.in examples/Denflex.in "$run"/
cd "$run"

echo "heatramp: running the example in $run"
"$root/build/bin/heatramp"

# Stand-in cooling ages: each 10-column field of stime.dat plus 1.5 Myr, in
# the same layout (F10.3 fields, CR LF records).
awk '{
    sub(/\r$/, "")
    n = int(length($0) / 10)
    line = ""
    for (k = 0; k < n; k++) line = line sprintf("%10.3f", substr($0, 10 * k + 1, 10) + 1.5)
    printf "%s\r\n", line
}' stime.dat > agematx_new.dat

echo "grainmix: rock exposed at 7.0 Ma (stand-in cooling ages)"
printf '7.0\nn\n' | "$root/build/bin/grainmix"

echo
echo "The tables are in $run:"
ls "$run"
