#!/usr/bin/env bash
# Builds the library and runs its demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build -j "$(nproc)" --target mlag_demo
./build/mlag_demo
