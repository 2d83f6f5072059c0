#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (any finding is fatal). Last, the fuzz
# targets run over their seeds for a short fixed number of inputs each.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# A compiler cache, where the machine has one, makes a second build of an unchanged tree cheap.
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${launcher[@]}" "$@" > /dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900
}

run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The release build installed into a temporary prefix, validated and packaged.
bash scripts/check-install.sh build/release
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
CC=clang CXX=clang++ run_suite build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKOVA_BUILD_FUZZ=ON \
  -DKOVA_BUILD_APP=OFF -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF -DKOVA_BUILD_TEMPLATES=OFF
