#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: the whole suite
# with CTest under a private X display, D-Bus session and keyring; then the core unit tests again
# under ASan+UBSan (clang), together with short runs of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
rh_install_packages

rh_format_check

rh_build build
tools/test-session.sh ctest --test-dir build --output-on-failure -j "$(rh_jobs)" --timeout 900

CC=clang CXX=clang++ rh_build build-asan -DRH_SANITIZE=ON -DRH_FUZZ=ON -DRH_GUI=OFF -DRH_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L 'unit|fuzz' --output-on-failure -j "$(rh_jobs)" --timeout 900
echo "All tests passed."
