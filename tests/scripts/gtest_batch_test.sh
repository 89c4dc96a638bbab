#!/usr/bin/env bash
# scripts/gtest-batch runs many cases in one process and still says what became of each: a
# failure, a skip and its reason, a crash and a hang are named by their case, in its output and
# in the results that scripts/test-results reads.
#   gtest_batch_test.sh GTEST_BATCH TEST_RESULTS PROBE
set -u
batch=$1 results_tool=$2 probe=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillbay-batch-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

# Runs the probe's cases FILTER as the ctest test "probe" with the extra options; sets code,
# output, and counts (scripts/test-results' line for that test).
run() {
  local filter=$1; shift
  rm -rf "$dir/results"
  output=$("$batch" --results "$dir/results/probe.xml" --filter "$filter" "$@" -- "$probe")
  code=$?
  printf '<testsuite><testcase name="probe" status="run"/></testsuite>\n' >"$dir/junit.xml"
  counts=$("$results_tool" counts "$dir/junit.xml" "$dir/results" 2>&1)
}
expect() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "$1: expected \"$2\", got \"$3\""
    echo "--- output:"; echo "$output"; echo "---"
    failures=$((failures + 1))
  fi
}
expect_line() {  # what, a line the output must hold
  if ! grep -qxF -- "$2" <<<"$output"; then
    echo "$1: no line \"$2\" in the output:"; echo "$output"; echo "---"
    failures=$((failures + 1))
  fi
}

run 'BatchProbe.Passes:BatchProbe.Skips'
expect "a pass and a skip: exit code" 0 "$code"
expect "a pass and a skip: counts" "1 passed, 0 failed, 1 skipped" "$counts"
expect "the skip's reason" "BatchProbe.Skips: no frobnicator here (needs root)" \
  "$("$results_tool" skipped "$dir/junit.xml" "$dir/results")"

run 'BatchProbe.Skips'
expect "only skips: ctest's skip code" 77 "$code"

run 'BatchProbe.Passes:BatchProbe.Fails'
expect "a failure: exit code" 1 "$code"
expect "a failure: counts" "1 passed, 1 failed, 0 skipped" "$counts"
expect_line "a failure" "gtest-batch: FAILED BatchProbe.Fails"

# The cases before the crash keep their verdicts and the skip its reason, read from the output.
run 'BatchProbe.Passes:BatchProbe.Skips:BatchProbe.Fails:BatchProbe.Crashes'
expect "a crash: exit code" 1 "$code"
expect "a crash: counts" "1 passed, 2 failed, 1 skipped" "$counts"
expect "a crash: the skip's reason" "BatchProbe.Skips: no frobnicator here (needs root)" \
  "$("$results_tool" skipped "$dir/junit.xml" "$dir/results")"
expect_line "a crash: the failure before it" "gtest-batch: FAILED BatchProbe.Fails"
expect_line "a crash" "gtest-batch: FAILED BatchProbe.Crashes"
grep -q '^gtest-batch: the program crashed with exit code .* while BatchProbe.Crashes ran$' \
  <<<"$output" || { echo "the crash is not named:"; echo "$output"; failures=$((failures + 1)); }

started=$SECONDS
run 'BatchProbe.Passes:BatchProbe.Hangs' --time-limit 3
expect "a hang: exit code" 1 "$code"
expect "a hang: counts" "1 passed, 1 failed, 0 skipped" "$counts"
expect_line "a hang" "gtest-batch: the program ran out of its 3 s while BatchProbe.Hangs ran"
[ $((SECONDS - started)) -lt 60 ] || { echo "the hang was not stopped at its limit"; failures=$((failures + 1)); }

run 'BatchProbe.NoSuchCase'
expect "no case: exit code" 1 "$code"

run 'BatchProbe.Passes' --shard 2/2
expect "an empty share: exit code" 1 "$code"
run 'BatchProbe.Passes:BatchProbe.Skips' --shard 1/2
expect "the first of two shares" "1 passed, 0 failed, 0 skipped" "$counts"

[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
