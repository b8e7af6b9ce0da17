#!/usr/bin/env bash
# Checks every tracked C++ file against the repository's .clang-format, changing nothing.
# Exits non-zero and names the files that would change. A file or folder given as an argument
# narrows the check to the tracked files under it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format_check: clang-format is not installed" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- "${@:-.}" | grep -zE '\.(h|hpp|cpp|cc)$' || true)
[ ${#files[@]} -eq 0 ] && exit 0
clang-format --style=file --dry-run --Werror "${files[@]}"
