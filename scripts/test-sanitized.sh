#!/usr/bin/env bash
# The tests of the table engine, the admin tools, the online invoice
# report's documents, requests and answers, and the parsers (the fuzz
# targets' replay of their kept inputs) again, built with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-asan/. The long loops run in
# their short forms. Any report of either sanitizer fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev
          libdbd-xbase-perl python3-dbf python3-dbfread
          libxml2-dev libssl-dev libcurl4-openssl-dev)
source scripts/packages.sh

# -O1 with line tables only: reports keep their file and line, and the
# build takes much less time than an optimised one with full debug data.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
  -DQNB_BUILD_BENCH=OFF -DQNB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target data_tests tools_tests nav_tests nav_standin fuzz_replay qnbdbf qnbdemo
cd build-asan
# The options tests of the three binaries and the manual pages' examples
# need the program, which this tree does not build; the ordinary run has
# them.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j"$(nproc)" --timeout 900 -L '^(data|tools|nav|fuzz)$' \
  -E '^(BinaryOptions|Pages/ManExamplesTest)\.'
