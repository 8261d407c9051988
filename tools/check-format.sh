#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format
# says; lists the files that are not and fails. Without clang-format it
# says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "check-format: $CLANG_FORMAT not found, the format is not checked"
  exit 0
fi
BAD=0
while IFS= read -r -d '' FILE; do
  if ! "$CLANG_FORMAT" --dry-run --Werror "$FILE" >/dev/null 2>&1; then
    echo "check-format: $FILE is not formatted (clang-format -i $FILE)"
    BAD=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
exit $BAD
