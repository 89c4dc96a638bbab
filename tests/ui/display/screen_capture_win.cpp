#include "tests/ui/display/screen_capture_win.h"

#include <array>
#include <fstream>

namespace Quillbay::Testing {
namespace {

// Reads `width` x `height` pixels at `left`, `top` of the DC of `window` (the screen when null).
Screenshot CaptureRect(HWND window, int left, int top, int width, int height) {
  Screenshot shot;
  if (width <= 0 || height <= 0) return shot;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // Top-down rows.
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY)) {
      GdiFlush();
      shot.width = width;
      shot.height = height;
      shot.pixels.resize(static_cast<std::size_t>(width) * height);
      const auto* bgra = static_cast<const std::uint8_t*>(bits);
      for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        shot.pixels[i] = RGB(bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4]);
      }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return shot;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, Crc32(body.data(), body.size()));
}

}  // namespace

Screenshot CaptureClientArea(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) return {};
  return CaptureRect(window, 0, 0, client.right, client.bottom);
}

Screenshot CaptureScreenUnder(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return {};
  return CaptureRect(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

Screenshot CaptureScreen() {
  return CaptureRect(nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

bool SavePng(const Screenshot& shot, const std::filesystem::path& path) {
  if (shot.width <= 0 || shot.height <= 0) return false;
  // Image rows with filter byte 0, stored in uncompressed deflate blocks: large files, but
  // no compressor needed.
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < shot.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t c = shot.At(x, y);
      raw.push_back(GetRValue(c));
      raw.push_back(GetGValue(c));
      raw.push_back(GetBValue(c));
    }
  }
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t offset = 0; offset < raw.size() || offset == 0;) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
    const bool last = offset + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~length));
    zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
    if (last) break;
  }
  PutU32(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  PutU32(header, static_cast<std::uint32_t>(shot.width));
  PutU32(header, static_cast<std::uint32_t>(shot.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace.
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});

  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

std::filesystem::path ScreenshotFolder() {
  const std::filesystem::path folder = QUILLBAY_SCREENSHOT_FOLDER;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

bool PumpUntil(const std::function<bool()>& condition, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

}  // namespace Quillbay::Testing
