// Windows program for the test of scripts/wine-run: creates a file whose name goes beyond
// ASCII in the folder named by its one argument, then lists the folder and finds the name
// again unchanged. Exits 0 when it did; otherwise says which step failed and exits 1.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Latin letters beyond ASCII, a symbol outside Latin-1 and CJK characters: three UTF-8
// lengths (2, 3 and 3 bytes).
constexpr wchar_t kName[] = L"Gr\u00fc\u00dfe \u20ac \u65e5\u672c.txt";

bool Contains(const std::wstring& folder, const std::wstring& name) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = found || name == entry.cFileName;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: non_ascii_name_probe FOLDER\n");
    return 2;
  }
  // The folder is ASCII, so the narrow argument converts the same in any code page.
  const std::string narrow = argv[1];
  const std::wstring folder(narrow.begin(), narrow.end());
  const HANDLE file = CreateFileW((folder + L"\\" + kName).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("CreateFileW of a name beyond ASCII failed error=%lu\n", GetLastError());
    return 1;
  }
  DWORD written = 0;
  const bool wrote = WriteFile(file, "probe\n", 6, &written, nullptr) && written == 6;
  CloseHandle(file);
  if (!wrote) {
    std::printf("WriteFile failed error=%lu\n", GetLastError());
    return 1;
  }
  if (!Contains(folder, kName)) {
    std::printf("the folder listing does not hold the name that was created\n");
    return 1;
  }
  std::printf("created and listed a name beyond ASCII\n");
  return 0;
}
