#!/usr/bin/env bash
# Formats every C++ file of the project with clang-format (.clang-format),
# or with --check only reports the files that differ and fails.
#   tools/format.sh            # rewrite the files in place
#   tools/format.sh --check    # ./test.sh runs this
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
else
    mapfile -t files < <(find app assets bench fuzz game image launcher runtime tests tools -name '*.cpp' -o -name '*.h')
fi
if [ "${1:-}" != --check ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
differ=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
    clang-format --dry-run "${differ[@]}" 2>&1 | head -40 >&2
    echo "format: ${#differ[@]} file(s) differ from .clang-format (${differ[*]}); tools/format.sh rewrites them" >&2
    exit 1
fi
