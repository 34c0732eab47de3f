#!/usr/bin/env bash
# Installs, with apt-get, whichever of the build tools named on the command
# line is missing: cmake, g++, make, gtest (GoogleTest), benchmark (Google
# Benchmark), time (GNU time), python-plot (Python 3 with NumPy and Matplotlib,
# for tools/plot_run), search (NumPy, Matplotlib and PyYAML for tools/invert),
# snakemake (Snakemake, with NumPy and Matplotlib for the
# sweep figure) and slurm (SLURM and munge, for the test of sweeps on a
# one-node cluster).  Nothing happens when all are there.  Run as root, or
# with sudo available.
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
echo "installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
