#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them; each prints its ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config libncurses-dev libbenchmark-dev
          libxml2-dev libssl-dev libcurl4-openssl-dev)
source scripts/packages.sh

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQNB_BUILD_TESTS=OFF -DQNB_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
for b in build-bench/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
