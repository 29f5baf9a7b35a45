#!/usr/bin/env bash
# Formats the C++ sources that git tracks with the project's .clang-format. With --check it
# changes nothing, and fails, naming each place, when a file is not so formatted.
# Usage: tools/format.sh [--check]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")  # not one removed from the working tree
done < <(git -c safe.directory="$top" ls-files -z --cached -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format: git lists no C++ sources in $top" >&2; exit 1; }
case "${1:-}" in
  --check)
    clang-format --dry-run --Werror "${files[@]}" ||
      { echo "format: the files above differ from .clang-format: run tools/format.sh" >&2; exit 1; }
    echo "format: ${#files[@]} files as .clang-format has them" ;;
  "") clang-format -i "${files[@]}" ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
