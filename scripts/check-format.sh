#!/usr/bin/env bash
# Fails, naming them, when tracked C++ files (.cpp, .h) differ from what clang-format makes of them
# with the project's .clang-format. CLANG_FORMAT picks another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found" >&2
  exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
  [[ -f "$file" ]] || continue  # tracked but deleted in the working tree
  if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')

if ((${#unformatted[@]})); then
  echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format (clang-format -i <file>):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: all tracked C++ files are formatted"
