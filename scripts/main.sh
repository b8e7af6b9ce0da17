#!/usr/bin/env bash
# Builds the library and runs the main job: the scenario runner over examples/*.json, or, until
# there are scenario files, the example host listing what the modules register.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_build_deps

cmake --preset release >/dev/null
cmake --build build/release -j"$(build_jobs)"

shopt -s nullglob
scenarios=(examples/*.json)
if [ -x build/release/scenario ] && [ ${#scenarios[@]} -gt 0 ]; then
  exec build/release/scenario "${scenarios[@]}"
fi
exec build/release/example_host
