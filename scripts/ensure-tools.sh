#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages; needs root): with `demo`,
# only what the libraries and the demo need (a C++ compiler, CMake, Ninja, Python 3); otherwise
# also what the tests, the sanitizer build, the fuzz targets and the benchmarks need.
#
#   scripts/ensure-tools.sh [demo]
set -euo pipefail

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
command -v python3 >/dev/null || missing+=(python3)
if [ "${1:-}" != demo ]; then
  command -v clang++ >/dev/null || missing+=(clang)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  [ -f /usr/include/google/protobuf/message.h ] || missing+=(libprotobuf-dev)
  command -v protoc >/dev/null || missing+=(protobuf-compiler)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-dev)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "run as root, or install these packages: ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
