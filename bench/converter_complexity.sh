#!/usr/bin/env bash
# Lists the engine's functions that a reader cannot take in at a glance: over 80 lines or over
# clang-tidy's cognitive complexity 40, and prints how many there are.
#   bench/converter_complexity.sh [BUILD_DIR]   (a configured build: compile_commands.json)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
mapfile -t sources < <(find "$root/converter" -name '*.cpp' -o -name '*.c' | sort)
clang-tidy -p "$build" --quiet \
    --checks='-*,readability-function-cognitive-complexity,readability-function-size' \
    --config='{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 40},
               {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false},
               {key: readability-function-size.LineThreshold, value: 80}]}' \
    "${sources[@]}" 2>/dev/null |
    { grep -E 'warning: function .* (has cognitive complexity|exceeds recommended size)' || true; } |
    sed -E "s|^$root/||; s/ \[readability.*//" | sort -u | tee /tmp/converter_complexity.txt
echo "functions over a threshold: $(sed -E 's/.*function (.*) (has|exceeds).*/\1/' /tmp/converter_complexity.txt | sort -u | wc -l)"
