#!/usr/bin/env bash
# Installs, with apt-get, whichever of the build tools named on the command
# line is missing: cmake, g++, make, gtest (GoogleTest), benchmark (Google
# Benchmark), time (GNU time), python-plot (Python 3 with NumPy and Matplotlib,
# for tools/plot_run), search (NumPy, Matplotlib and PyYAML for tools/invert),
# snakemake (Snakemake, with NumPy and Matplotlib for the
# sweep figure) and slurm (SLURM and munge, for the test of sweeps on a
# one-node cluster).  Nothing happens when all are there.  Run as root, or
# with sudo available.
#
# The console gets one line naming the log and one line per step; the
# output of apt-get and dpkg goes to the log (INSTALL_LOG, else a new file
# in TMPDIR), which is shown in full when a step fails.
set -euo pipefail
need=()
for tool in "$@"; do
  case "$tool" in
    gtest) [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev) ;;
    python-plot)
      # Found, not imported: the check costs no library start-up.
      /usr/bin/python3 -c "import importlib.util as u, sys
sys.exit(not all(u.find_spec(m) for m in ('numpy', 'matplotlib')))" >/dev/null 2>&1 ||
        need+=(python3 python3-numpy python3-matplotlib) ;;
    search)
      /usr/bin/python3 -c "import numpy, matplotlib, yaml" >/dev/null 2>&1 ||
        need+=(python3 python3-numpy python3-matplotlib python3-yaml) ;;
    benchmark) [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev) ;;
    time) [ -x /usr/bin/time ] || need+=(time) ;;
    snakemake) command -v snakemake >/dev/null 2>&1 || need+=(snakemake); /usr/bin/python3 -c "import matplotlib, numpy" >/dev/null 2>&1 || need+=(python3-matplotlib python3-numpy) ;;
    slurm) { command -v slurmctld && command -v slurmd && command -v munged; } >/dev/null 2>&1 ||
      need+=(slurm-wlm munge) ;;
    *) command -v "$tool" >/dev/null 2>&1 || need+=("$tool") ;;
  esac
done
[ ${#need[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
log="${INSTALL_LOG:-}"
[ -n "$log" ] || log=$(mktemp "${TMPDIR:-/tmp}/install_missing.XXXXXX.log")
: >"$log"
echo "installing ${need[*]} with apt-get (its output: $log)"

# One step: its line, its output to the log; a failure shows the log.
step() {
    local what=$1
    shift
    echo "  $what"
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "install_missing.sh: $what failed; the output of apt-get ($log):" >&2
        cat "$log" >&2
        exit 1
    fi
}
# sudo resets the environment: the frontend goes through env.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
step "updating the package lists" "${apt[@]}" update
step "installing ${#need[@]} package(s)" "${apt[@]}" install -y "${need[@]}"
echo "  installed: ${need[*]}"
