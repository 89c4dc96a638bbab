#pragma once
// The Feedback window (dialog resource 3100): a message and an optional e-mail address sent to
// the web service. Modeless and dark on the UI thread; closing hides it. Its rules are the
// FeedbackForm's; this class shows them. Each submission runs on a detached thread of its own
// and its answer comes back as WM_APP+0x47; the owner's message loop offers every message to
// PreTranslateMessage.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/feedback/feedback_form.h"
#include "ui/web/http_json_client.h"
#include "ui/web/web_service.h"

namespace Quillbay::UI {

inline constexpr UINT kFeedbackResultMessage = WM_APP + 0x47;

class FeedbackDialog {
 public:
  using Post = std::function<HttpJsonResponse(const std::string& body)>;
  // Runs `work` on a new thread that nobody joins; throws std::system_error when no thread can
  // be started.
  using StartThread = std::function<void(std::function<void()> work)>;

  // What the submission thread shares with the dialog. It outlives the dialog while a thread
  // holds it; alive = false tells a late thread to drop its answer.
  struct AsyncState {
    std::mutex mutex;  // Guards alive, window and result.
    bool alive = true;
    HWND window = nullptr;
    std::optional<HttpJsonResponse> result;
  };

  // `onReceived` runs on the UI thread after a confirmed delivery (may be empty). An empty
  // `post` posts to the web service's "/api/feedback" with a 20 s time-out; with neither a post
  // nor a web service, the window says that sending is not available in this build and never
  // offers Send. `web` also gives the support address of the generic error text.
  // `startThread` is the tests' way to refuse a thread; empty: std::thread, detached.
  FeedbackDialog(std::function<void()> onReceived, Post post, const WebService& web,
                 StartThread startThread = {});
  // Tells a running submission to drop its answer, destroys the window, frees the GDI objects.
  ~FeedbackDialog();
  FeedbackDialog(const FeedbackDialog&) = delete;
  FeedbackDialog& operator=(const FeedbackDialog&) = delete;

  // Creates the window the first time (owned by `owner`, which may be null); a hidden window is
  // reset to an empty form unless a submission runs. Then shows it, brings it to the front,
  // puts the focus in the message box and flashes the taskbar button. False when the window
  // cannot be created.
  bool Show(HWND owner);

  // True when the message was the dialog's (keyboard navigation, Enter on its buttons).
  bool PreTranslateMessage(const MSG& message);

  // The window; null before the first Show and after it was destroyed.
  HWND Window() const { return window; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  INT_PTR OnColourStatic(HDC dc, HWND control);
  void ResetForm();
  void UpdateCounter();
  void ShowStatus();
  void Submit();
  void OnSubmitResult();
  void SetFieldsEnabled(bool enabled);
  void HideUnlessSubmitting();
  void RefocusIfLost();  // Back in the message box when the form is editable again.
  std::wstring ControlText(int id) const;

  HWND window = nullptr;
  std::function<void()> onReceived;
  FeedbackForm form;  // Before `post`, whose argument it looks at before it is moved.
  Post post;
  StartThread startThread;
  std::shared_ptr<AsyncState> state;
  HFONT titleFont = nullptr;   // Owned.
  HBRUSH editBrush = nullptr;  // Owned; the edit boxes' background.
};

}  // namespace Quillbay::UI
