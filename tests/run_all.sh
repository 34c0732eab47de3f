#!/usr/bin/env bash
# Installs what is missing (cmake, g++, make, GoogleTest, NumPy, Matplotlib and
# PyYAML, Snakemake, SLURM), builds the programs and the tests (Release) in build/ and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_missing.sh cmake g++ make gtest python-plot search snakemake slurm
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFAULTHEAT_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
# The tests run side by side: each program gets two threads that sleep while
# they wait, instead of every core spinning in every test.
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-2}" OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-PASSIVE}"
ctest --test-dir build --output-on-failure -j "$jobs"
