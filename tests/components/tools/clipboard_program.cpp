// "Another program" for the clipboard tests of the windows build: copies the formats named on
// its command line as one copy, from a window of its own, and exits 0 when every format was set.
// Arguments: pairs of FORMAT DATA; FORMAT is a decimal format id or the name of a registered
// format, DATA the bytes in hexadecimal ("-" for none).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ParseHex(const char* text, std::vector<unsigned char>& out) {
  if (std::strcmp(text, "-") == 0) return true;
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2) {
    unsigned value = 0;
    if (std::sscanf(text + i, "%2x", &value) != 1) return false;
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

UINT FormatId(const char* text) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(text, &end, 10);
  if (*text != '\0' && *end == '\0') return static_cast<UINT>(id);
  return RegisterClipboardFormatA(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc % 2 != 1) return 2;
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr || !OpenClipboard(window)) return 3;
  if (!EmptyClipboard()) return 4;
  int status = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::vector<unsigned char> data;
    const UINT format = FormatId(argv[i]);
    if (format == 0 || !ParseHex(argv[i + 1], data)) {
      status = 5;
      break;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    void* memory = block != nullptr ? GlobalLock(block) : nullptr;
    if (memory == nullptr) {
      status = 6;
      break;
    }
    if (!data.empty()) std::memcpy(memory, data.data(), data.size());
    GlobalUnlock(block);
    if (SetClipboardData(format, block) == nullptr) {
      GlobalFree(block);
      status = 7;
      break;
    }
  }
  CloseClipboard();
  DestroyWindow(window);
  return status;
}
