#!/usr/bin/env bash
# Builds the program and its tools in build/, the build directory of
# scripts/test.sh, configured exactly as test.sh configures it (so each
# script reuses what the other built), creates the demo installation ./demo
# when it is missing, shows its login and starts the program on it through
# the demo's launcher (arguments are passed on). Safe to run again: an
# existing demo is kept as it is; remove ./demo for a fresh one.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev
          libxml2-dev libssl-dev libcurl4-openssl-dev)
source scripts/packages.sh

# The same configuration as scripts/test.sh; only the targets differ.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQNB_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target qnb_z624 qnbdemo qnbdbf

if [ -d build-run ]; then
  echo "(build-run/ is left from an earlier version of this script and no longer used;"
  echo " remove it to free its space)"
fi

if [ -d demo ] && [ ! -f demo/qnb.env ]; then
  # Earlier versions of this script left a few sample tables in ./demo.
  echo "Replacing the old sample tables in ./demo with the demo installation"
  build/tools/qnbdemo init demo --force
elif [ ! -d demo ]; then
  build/tools/qnbdemo init demo
fi

echo
grep -E '^(Site|Default login)' demo/demo.txt
echo "(every operator and password: demo/demo.txt)"
echo

program=build/src/shell/qnb_z624
echo "Starting $program on ./demo"
QNB_PROGRAM="$PWD/$program" exec demo/qnb "$@"
