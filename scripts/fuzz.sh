#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) and runs each for as long as asked:
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 600 s; targets sql_text,
#                                                         database_file)
# The targets run at the same time, each in its own process. New
# inputs collect in build/fuzz/fuzz/found/<target>; a crash, timeout or allocation over the limit
# leaves its input in build/fuzz/artifacts/ and ends the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(sql_text database_file)

bash scripts/install-deps.sh
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DKOVA_BUILD_FUZZ=ON -DKOVA_BUILD_APP=OFF -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF \
  -DKOVA_BUILD_TEMPLATES=OFF > /dev/null
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"
run_target() {
  local target=$1
  local found=build/fuzz/fuzz/found/$target
  mkdir -p "$found"
  local dictionary=()
  [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
  build/fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "${dictionary[@]}" \
    "$found" "fuzz/corpus/$target" > "build/fuzz/$target.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  echo "fuzzing $target for $seconds s (log: build/fuzz/$target.log)"
  run_target "$target" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
    echo "$target: a finding, see build/fuzz/$target.log and $artifacts"
  fi
  echo "$target: $(grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "build/fuzz/$target.log" | tr '\n' ' ')"
done
exit $status
