#!/usr/bin/env bash
# Remakes the expected tables of the regression case from a heatramp binary
# (default: build/bin/heatramp at the top of the source tree).  Only for a
# deliberate change of results: look at the new numbers by hand first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${1:-$here/../../build/bin/heatramp}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/param2.in" "$here/vhist2.in" "$here/Denflex.in" "$work"/
(cd "$work" && "$program" >/dev/null)
rm -f "$here"/expected/*.dat
mkdir -p "$here/expected"
cp "$work"/*.dat "$here/expected/"
ls -l "$here/expected"
