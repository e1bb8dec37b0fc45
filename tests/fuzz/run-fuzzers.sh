#!/usr/bin/env bash
# Runs every fuzz target of a TAMSEL_FUZZ build at once, each for SECONDS, seeded with the small
# seeds of tests/fuzz/seeds and PDFs of the shared corpus, and prints one line per target.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS [MAX_SEED_KB]
# Exits non-zero when a target broke; its input is kept in BUILD_DIR/fuzz/crashes/.
# TAMSEL_FUZZ_SEED fixes libFuzzer's random seed, so that a CI run explores the same inputs each
# time instead of failing on one run and passing on the next.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="$2"
max_seed_kb="${3:-128}"  # larger PDFs slow every execution down; the longer run takes them all
corpus="${TAMSEL_CORPUS:-$here/../../../shared/corpus}"
work="$build/fuzz"
mkdir -p "$work/crashes" "$work/seeds/pdf"

# The shared corpus is read-only: libFuzzer reads seeds from it and writes what it finds into a
# corpus folder of its own per target.
if [ -d "$corpus" ]; then
    find "$corpus" -maxdepth 1 -name '*.pdf' -size -"${max_seed_kb}"k -exec cp -f {} "$work/seeds/pdf/" \;
fi

declare -A seeds=([payload]="$here/seeds/payload" [metadata]="$here/seeds/pdf $work/seeds/pdf"
                  [convert]="$here/seeds/pdf $work/seeds/pdf" [passes]="$here/seeds/passes")
pids=()
for target in payload metadata convert passes; do
    mkdir -p "$work/corpus/$target"
    # Each target gets its own temporary folder; the convert target checks that it stays empty.
    mkdir -p "$work/tmp/$target"
    [ -d "$here/regressions/$target" ] && seeds[$target]+=" $here/regressions/$target"
    # shellcheck disable=SC2086
    TMPDIR="$work/tmp/$target" "$build/bin/tamsel-fuzz-$target" \
        ${TAMSEL_FUZZ_SEED:+-seed="$TAMSEL_FUZZ_SEED"} \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$work/crashes/$target-" \
        "$work/corpus/$target" ${seeds[$target]} \
        >"$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0
i=0
printf '%-10s %10s %10s %8s %8s  %s\n' target executions "exec/s" corpus seconds outcome
for target in payload metadata convert passes; do
    if wait "${pids[$i]}"; then outcome=clean; else outcome="BROKE: see $work/$target.log"; status=1; fi
    log="$work/$target.log"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    files=$(find "$work/corpus/$target" -type f | wc -l)
    printf '%-10s %10s %10s %8s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$files" "$seconds" "$outcome"
    i=$((i + 1))
done
exit $status
