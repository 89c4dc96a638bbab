// The Feedback window of the windows build for the host build's tests, which run it under Wine
// against their HTTPS test server:
//   feedback_window_probe URL MESSAGE_HEX EMAIL SCREENSHOT.png
// shows the window, fills in the message (UTF-8, as hexadecimal digits) and the e-mail address,
// presses Send, waits for the answer and saves the window. It prints "status=" and the status
// line, "received=" and how often the delivery callback ran, and "done"; exit 0 when the
// screenshot was saved.
#include <windows.h>

#include <cstdio>
#include <string>

#include "components/stores/hex_text.h"
#include "network/base/text_encoding.h"
#include "resources/resource_ids.h"
#include "tests/ui/display/screen_capture_win.h"
#include "ui/feedback/feedback_dialog_win.h"

namespace {

using namespace Quillbay;

std::wstring Text(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: feedback_window_probe URL MESSAGE_HEX EMAIL SCREENSHOT.png\n");
    return 2;
  }
  const std::wstring url = argv[1];
  const std::string hex = WideToUtf8(argv[2]);
  std::string message(hex.size() / 2, '\0');
  if (!Components::ParseHex(hex, reinterpret_cast<std::uint8_t*>(message.data()), message.size())) {
    return 2;
  }
  int received = 0;
  UI::FeedbackDialog dialog(
      [&] { ++received; },
      [url](const std::string& body) { return UI::PostJson(url, body, 20000); },
      UI::WebService({L"", L"", L"support@quillbay.example"}));
  if (!dialog.Show(nullptr)) {
    // Told apart from a failed delivery: Wine under a loaded machine has failed to make the
    // first window of a fresh server, which says nothing of the window itself.
    Print("no window error=" + std::to_string(GetLastError()));
    return 3;
  }
  const HWND window = dialog.Window();
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_MESSAGE, Utf8ToWide(message).c_str());
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_EMAIL, argv[3]);
  SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_SEND, BM_CLICK, 0, 0);
  // The answer: Send is labelled "Send" again (or the form is delivered and Send stays off).
  const bool answered =
      Testing::PumpUntil([&] { return Text(window, QUILLBAY_FEEDBACK_SEND) == L"Send"; }, 60'000);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const bool saved = Testing::SavePng(Testing::CaptureClientArea(window), argv[4]);
  Print("status=" + WideToUtf8(Text(window, QUILLBAY_FEEDBACK_STATUS)));
  Print("received=" + std::to_string(received));
  Print(answered ? "done" : "no answer");
  return saved ? 0 : 1;
}
