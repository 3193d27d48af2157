#!/usr/bin/env bash
# Builds the library and runs its demo: a publisher and a subscriber, two processes over a
# Unix-domain socket, or over ADDRESS when one is given (a socket's path, or HOST:PORT for TCP).
#
#   scripts/demo.sh [ADDRESS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build -j "$(nproc)" --target mlag_publisher mlag_subscriber
exec demo/run.sh build/mlag_publisher build/mlag_subscriber "$@"
