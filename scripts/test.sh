#!/usr/bin/env bash
# Builds the library and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_build_deps

cmake --preset release >/dev/null
cmake --build build/release -j"$(build_jobs)"
ctest --preset release
