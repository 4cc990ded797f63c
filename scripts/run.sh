#!/usr/bin/env bash
# Builds the program and its tools (no tests, no benchmarks) in build-run/,
# creates the demo installation ./demo when it is missing, shows its login
# and starts the program on it through the demo's launcher (arguments are
# passed on). Safe to run again: an existing demo is kept as it is; remove
# ./demo for a fresh one.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-run -DQNB_BUILD_TESTS=OFF -DQNB_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j"$(nproc)"

if [ -d demo ] && [ ! -f demo/qnb.env ]; then
  # Earlier versions of this script left a few sample tables in ./demo.
  echo "Replacing the old sample tables in ./demo with the demo installation"
  build-run/tools/qnbdemo init demo --force
elif [ ! -d demo ]; then
  build-run/tools/qnbdemo init demo
fi

echo
grep -E '^(Site|Default login)' demo/demo.txt
echo "(every operator and password: demo/demo.txt)"
echo

program=$(find build-run -type f -name qnb_z624 -perm -u+x -print -quit)
if [ -n "$program" ]; then
  echo "Starting $program on ./demo"
  QNB_PROGRAM="$PWD/$program" exec demo/qnb "$@"
fi

echo "The program (qnb_z624) is not built yet, so it cannot be started."
echo "Meanwhile, the first 30 articles of the demo:"
build-run/tools/qnbdbf list demo/vkt/adat/arutor.dbf |
  head -n 30 || true
