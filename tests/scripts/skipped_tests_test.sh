#!/usr/bin/env bash
# scripts/skipped-tests names every skipped test of a ctest JUnit file with its reason, also
# the cases of a test program that scripts/gtest-batch ran, and scripts/test-results beside it
# lists the slowest cases.
#   skipped_tests_test.sh SKIPPED_TESTS
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillbay-skipped.XXXXXX")
trap 'rm -rf "$dir"' EXIT
results=$dir/ctest-results.xml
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
	<testcase name="files_tests.1of2" classname="files_tests.1of2" time="9.5" status="run">
		<system-out>[  SKIPPED ] Files.NoRoot (0 ms)
</system-out>
	</testcase>
</testsuite>
XML
# The cases of that share of a program, as GoogleTest writes them.
mkdir "$dir/cases"
cat >"$dir/cases/files_tests.1of2.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="0" disabled="0" errors="0" name="AllTests">
  <testsuite name="Files" tests="3" failures="0" disabled="0" skipped="1" errors="0">
    <testcase name="Copies" file="f.cpp" line="3" status="run" result="completed" time="2.5" classname="Files" />
    <testcase name="NoRoot" file="f.cpp" line="9" status="run" result="skipped" time="0." classname="Files">
      <skipped message="/src/f.cpp:10&#x0A;cannot make a namespace&#x0A;(needs root)"><![CDATA[/src/f.cpp:10
cannot make a namespace
(needs root)]]></skipped>
    </testcase>
    <testcase name="Hashes" file="f.cpp" line="20" status="run" result="completed" time="6.25" classname="Files" />
  </testsuite>
</testsuites>
XML
expected='Net.InNamespace: no namespace link: unshare: Operation not permitted (needs root)
Net.Silent: no reason given (SKIP_REGULAR_EXPRESSION_MATCHED)
Tool.NoWine: no reason given (SKIP_RETURN_CODE=77)
Net.DISABLED_Later: disabled
Files.NoRoot: cannot make a namespace (needs root)'
actual=$("$1" "$results" "$dir/cases") || { echo "scripts/skipped-tests failed: $actual"; exit 1; }
if [ "$actual" != "$expected" ]; then
  echo "expected:"; echo "$expected"; echo "got:"; echo "$actual"
  exit 1
fi
expected='     6.2 s  Files.Hashes
     2.5 s  Files.Copies'
actual=$("$(dirname "$1")/test-results" slowest 2 "$results" "$dir/cases")
if [ "$actual" != "$expected" ]; then
  echo "slowest, expected:"; echo "$expected"; echo "got:"; echo "$actual"
  exit 1
fi
echo ok
