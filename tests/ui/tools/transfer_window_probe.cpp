// Shows the file-transfer window in a process of its own, so that it starts at the system DPI
// the test chose for it (Wine reads LogPixels once, when a process starts), and reports what it
// drew:
//   transfer_window_probe row|card REPORT SCREENSHOT_NAME
// writes REPORT (the DPI, the client size and every control's rectangle in client pixels, one
// a line), REPORT.pixels (the client area: width and height as 32-bit numbers, then one
// COLORREF a pixel, rows top to bottom) and the screenshot in the screenshot folder. Exit 0
// when all was written.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/display/screen_capture_win.h"
#include "tests/ui/display/transfer_window_samples.h"
#include "ui/transfer_window/file_transfer_dialog_win.h"

namespace {

using Quillbay::Testing::Screenshot;

void ReportControl(std::ofstream& report, HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  if (control == nullptr) return;
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
  report << "control " << id << ' ' << rect.left << ' ' << rect.top << ' ' << rect.right << ' '
         << rect.bottom << ' ' << (IsWindowVisible(control) ? 1 : 0) << '\n';
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: transfer_window_probe row|card REPORT SCREENSHOT_NAME\n", stderr);
    return 2;
  }
  const std::wstring scenario = argv[1];
  std::vector<Quillbay::Features::TransferStatus> rows = {Quillbay::Testing::ReceivingRow("a", 25)};
  std::optional<Quillbay::Components::Files::FileConflictRequest> conflict;
  if (scenario == L"card") conflict = Quillbay::Testing::NameClash("r1");

  Quillbay::UI::FileTransferDialog dialog([] { return std::uint64_t{1000}; });
  dialog.Update(rows, L"Laptop", nullptr, conflict, nullptr);
  HWND window = dialog.WindowForTesting();
  if (window == nullptr ||
      !Quillbay::Testing::PumpUntil([&] { return IsWindowVisible(window) != FALSE; })) {
    std::fputs("the window did not show\n", stderr);
    return 3;
  }
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const Screenshot shot = Quillbay::Testing::CaptureClientArea(window);
  if (shot.width <= 0 ||
      !Quillbay::Testing::SavePng(shot, Quillbay::Testing::ScreenshotFolder() / argv[3])) {
    std::fputs("no screenshot\n", stderr);
    return 4;
  }

  const std::filesystem::path reportPath = argv[2];
  std::ofstream report(reportPath);
  RECT client{};
  GetClientRect(window, &client);
  report << "dpi " << GetDpiForWindow(window) << '\n';
  report << "client " << client.right << ' ' << client.bottom << '\n';
  for (int id : {10, 100, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309}) {
    ReportControl(report, window, id);
  }
  std::ofstream pixels(std::filesystem::path(reportPath) += L".pixels", std::ios::binary);
  const auto size = [&](int value) {
    const auto u = static_cast<std::uint32_t>(value);
    pixels.write(reinterpret_cast<const char*>(&u), sizeof u);
  };
  size(shot.width);
  size(shot.height);
  pixels.write(reinterpret_cast<const char*>(shot.pixels.data()),
               static_cast<std::streamsize>(shot.pixels.size() * sizeof(std::uint32_t)));
  return report && pixels ? 0 : 5;
}
