#!/usr/bin/env bash
# Fails, listing the files, when any C++ source under src/, tests/, bench/ or scripts/ differs
# from what clang-format makes of it with the repository's .clang-format.
# `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
command -v "$formatter" >/dev/null 2>&1 || formatter=clang-format
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "format check: clang-format is not installed (Debian package clang-format)" >&2
  exit 1
fi

mapfile -d '' files < <(find src tests bench scripts -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
# One run over every file; each difference is reported as "FILE:LINE:COL: error: ...".
if report="$("$formatter" --dry-run -Werror "${files[@]}" 2>&1)"; then
  echo "format check: $formatter finds nothing to change in ${#files[@]} files"
  exit 0
fi
mapfile -t unformatted < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "format check: $formatter failed:" >&2
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "format check: these files differ from $formatter's output (.clang-format):" >&2
printf '  %s\n' "${unformatted[@]}" >&2
echo "run: $formatter -i ${unformatted[*]}" >&2
exit 1
