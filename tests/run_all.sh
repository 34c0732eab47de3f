#!/usr/bin/env bash
# Installs what is missing (cmake, g++, make, GoogleTest, NumPy and Matplotlib,
# Snakemake, SLURM), builds the programs and the tests (Release) in build/ and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_missing.sh cmake g++ make gtest python-plot snakemake slurm
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFAULTHEAT_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
