#!/usr/bin/env bash
# Installs what is missing (Debian packages, only when missing), builds and
# runs every test through ctest, then the engine's and the parsers' tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/test-sanitized.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev tmux libdbd-xbase-perl python3-dbf python3-dbfread
          dpkg-dev file groff-base lintian
          libxml2-dev libxml2-utils libssl-dev libcurl4-openssl-dev openssl)
source scripts/packages.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQNB_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

bash scripts/test-sanitized.sh
