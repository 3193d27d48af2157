#!/usr/bin/env bash
# Builds the library and runs its demo: a publisher and a subscriber, two processes over a
# Unix-domain socket, or over ADDRESS when one is given (a socket's path, or HOST:PORT for TCP).
# It installs only what the libraries and the demo need, and builds them alone, in build-demo/.
#
#   scripts/demo.sh [ADDRESS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh demo
cmake -S . -B build-demo -G Ninja -DCMAKE_CXX_COMPILER=g++ -DMLAG_BUILD_TESTS=OFF -DMLAG_BUILD_BENCHMARKS=OFF \
  -DMLAG_BUILD_FUZZ=OFF -DMLAG_BUILD_DEMO=ON >/dev/null
cmake --build build-demo -j "$(nproc)" --target mlag_publisher mlag_subscriber
exec demo/run.sh build-demo/mlag_publisher build-demo/mlag_subscriber "$@"
