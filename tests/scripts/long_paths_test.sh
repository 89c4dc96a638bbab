#!/usr/bin/env bash
# scripts/long-paths finds every Win32 file call whose path argument is not in the extended
# form, however the call is written, reads no comment or string as a call, takes the names a
# file sets from ExtendedLengthPath, honours its allow-list and names an entry that matches no
# call any more.
#   long_paths_test.sh LONG_PATHS
set -u
check=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillbay-long-paths.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAILED: $1" >&2; status=1; }

cat >"$dir/good_win.cpp" <<'CPP'
// CreateFileW(path.c_str(), ...) in a comment is no call.
void Good(const std::wstring& path, const std::wstring& other) {
  const wchar_t* text = L"DeleteFileW(path.c_str())";
  HANDLE file = CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  const std::wstring target = ExtendedLengthPath(other);
  MoveFileExW(target.c_str(), Components::Files::ExtendedLengthPath(path).c_str(), 0);
  ReplaceFileW(ExtendedLengthPath(path).c_str(), target.c_str(), nullptr, 0, nullptr, nullptr);
  GetDiskFreeSpaceExW(ExtendedLengthFolder(path).c_str(), nullptr, nullptr, nullptr);
  /* SetFileAttributesW(path.c_str(), 0); */
}
CPP
cat >"$dir/bad_win.cpp" <<'CPP'
void Bad(const std::wstring& path, const std::wstring& a, const std::wstring& b) {
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CopyFileW(a.c_str(), ExtendedLengthPath(b).c_str(), FALSE);
  const DWORD needed = GetFullPathNameW(Prefix(path).c_str(), 0, nullptr, nullptr);
  DeleteFileW(a.c_str());
}
CPP
: >"$dir/none.allow"

out=$("$check" --allow "$dir/none.allow" "$dir/good_win.cpp")
[ $? -eq 0 ] && [ -z "$out" ] || fail "a file whose paths are all extended passes: $out"

out=$("$check" --allow "$dir/none.allow" "$dir/good_win.cpp" "$dir/bad_win.cpp")
rc=$?
[ $rc -eq 1 ] || fail "plain arguments fail the check (exit $rc)"
expected="$dir/bad_win.cpp:2: CreateFileW argument 1 is a plain path: path.c_str()
$dir/bad_win.cpp:4: CopyFileW argument 1 is a plain path: a.c_str()
$dir/bad_win.cpp:5: GetFullPathNameW argument 1 is a plain path: Prefix(path).c_str()
$dir/bad_win.cpp:6: DeleteFileW argument 1 is a plain path: a.c_str()"
got=$(sed 's/ (pass it.*//' <<<"$out")
[ "$got" = "$expected" ] || fail "each plain argument named with its line:
$got"

cat >"$dir/some.allow" <<ALLOW
# why each is plain
$dir/bad_win.cpp CreateFileW path.c_str()  # a log
$dir/bad_win.cpp CopyFileW a.c_str()  # a store
$dir/bad_win.cpp GetFullPathNameW Prefix(path).c_str()
$dir/bad_win.cpp DeleteFileW a.c_str()
$dir/bad_win.cpp MoveFileW gone.c_str()  # no such call any more
ALLOW
out=$("$check" --allow "$dir/some.allow" "$dir/bad_win.cpp")
rc=$?
[ $rc -eq 1 ] && [ "$out" = "$dir/some.allow:6: no such plain argument any more: $dir/bad_win.cpp MoveFileW gone.c_str()" ] ||
  fail "listed arguments pass and a stale entry fails (exit $rc): $out"
sed -i '/MoveFileW/d' "$dir/some.allow"
out=$("$check" --allow "$dir/some.allow" "$dir/bad_win.cpp")
[ $? -eq 0 ] && [ -z "$out" ] || fail "every plain argument listed: $out"

echo "bad entry" >"$dir/broken.allow"
"$check" --allow "$dir/broken.allow" "$dir/good_win.cpp" 2>/dev/null
[ $? -eq 2 ] || fail "a malformed allow-list entry stops the check"

[ $status -eq 0 ] && echo "long-paths check: all cases passed"
exit $status
