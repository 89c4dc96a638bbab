#pragma once
// Screenshots for the windowed tests: what a window's client area shows, read
// back as COLORREF pixels for checks and saved as PNG files for people to look at.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Quillbay::Testing {

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // COLORREF (0x00BBGGRR), rows top to bottom.

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The client area of `window` as drawn into the window (read from its own DC: under Wine a read
// of the screen DC can hang while the window's thread draws); empty when it cannot be read.
Screenshot CaptureClientArea(HWND window);
// The whole screen, or the part of it that a window covers (for windows drawn by another
// process or thread, such as the Shell's tray or a popup menu, once they have drawn).
Screenshot CaptureScreen();
Screenshot CaptureScreenUnder(HWND window);

// Writes an 8-bit RGB PNG; false when the file cannot be written.
bool SavePng(const Screenshot& shot, const std::filesystem::path& path);

// The folder the windowed tests save their screenshots in (created when missing).
std::filesystem::path ScreenshotFolder();

// Runs this thread's messages until `condition` holds; false after `limitMs` (a hang guard).
bool PumpUntil(const std::function<bool()>& condition, DWORD limitMs = 20'000);

}  // namespace Quillbay::Testing
