#!/usr/bin/env bash
# scripts/skipped-tests names every skipped test of a ctest JUnit file with its reason.
#   skipped_tests_test.sh SKIPPED_TESTS
set -u
results=$(mktemp)
trap 'rm -f "$results"' EXIT
# As ctest 3.25 writes it for GoogleTest programs: a skip with a message over two lines, one
# without a message, a test that passed, one skipped by its return code, and a disabled one.
cat >"$results" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="host" tests="5" failures="0" disabled="1" skipped="3">
	<testcase name="Net.InNamespace" classname="Net.InNamespace" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Net.InNamespace
/src/tests/net_test.cpp:62: Skipped
no namespace link: unshare: Operation not permitted
(needs root)

[  SKIPPED ] Net.InNamespace (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Net.InNamespace
</system-out>
	</testcase>
	<testcase name="Net.Silent" classname="Net.Silent" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Net.Silent
/src/tests/net_test.cpp:70: Skipped


[  SKIPPED ] Net.Silent (0 ms)
</system-out>
	</testcase>
	<testcase name="Net.Passes" classname="Net.Passes" time="0.01" status="run">
		<system-out>[       OK ] Net.Passes (0 ms)
</system-out>
	</testcase>
	<testcase name="Tool.NoWine" classname="Tool.NoWine" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>wine is missing
</system-out>
	</testcase>
	<testcase name="Net.DISABLED_Later" classname="Net.DISABLED_Later" time="0" status="disabled">
	</testcase>
</testsuite>
XML
expected='Net.InNamespace: no namespace link: unshare: Operation not permitted (needs root)
Net.Silent: no reason given (SKIP_REGULAR_EXPRESSION_MATCHED)
Tool.NoWine: no reason given (SKIP_RETURN_CODE=77)
Net.DISABLED_Later: disabled'
actual=$("$1" "$results") || { echo "scripts/skipped-tests failed: $actual"; exit 1; }
if [ "$actual" != "$expected" ]; then
  echo "expected:"; echo "$expected"; echo "got:"; echo "$actual"
  exit 1
fi
echo ok
