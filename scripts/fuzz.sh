#!/usr/bin/env bash
# Fuzzes the readers of outside bytes with clang's libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds build-fuzz/ (clang, installing the Debian packages it needs when
# missing) and runs each TARGET (default: all of dbf ntx mem expr
# key_script settings csv) for SECONDS seconds (default 60), starting from
# the inputs kept in fuzz/inputs/TARGET. New coverage goes to
# build-fuzz/corpus/TARGET; an input that crashes, hangs (10 s) or runs out
# of memory (2 GB) is written to fuzz/inputs/TARGET/found-*, where the
# ordinary test suite replays it (fuzz_replay) once it is fixed. Prints the
# executions per target at the end. Set QNB_FUZZ_JOBS to run that many
# targets at once (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(clang libclang-rt-14-dev cmake make pkg-config libncurses-dev
          libxml2-dev libssl-dev libcurl4-openssl-dev)
source scripts/packages.sh

secs=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
((${#targets[@]})) || targets=(dbf ntx mem expr key_script settings csv)

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQNB_FUZZ=ON -DQNB_BUILD_TESTS=OFF -DQNB_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer -include $PWD/fuzz/source_location_compat.h" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

run() {
  local t=$1
  mkdir -p "build-fuzz/corpus/$t" "fuzz/inputs/$t"
  build-fuzz/fuzz/"fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="fuzz/inputs/$t/found-" \
    "build-fuzz/corpus/$t" "fuzz/inputs/$t" >"build-fuzz/fuzz-$t.log" 2>&1 || true
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/fuzz-$t.log" | grep -o '[0-9]*$' || echo 0)
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|fuzz target: ' "build-fuzz/fuzz-$t.log"; then
    echo "$t: $runs executions, FOUND A PROBLEM (build-fuzz/fuzz-$t.log, fuzz/inputs/$t/found-*)"
  else
    echo "$t: $runs executions, nothing found"
  fi
}

jobs=${QNB_FUZZ_JOBS:-1}
for t in "${targets[@]}"; do
  run "$t" &
  while (($(jobs -r | wc -l) >= jobs)); do wait -n; done
done
wait
