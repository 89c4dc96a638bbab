// Win32: the Feedback window as a modeless dialog from the program's resources, its colours and
// owner-drawn buttons, and the detached submission thread that posts its answer back.
#include <windows.h>

#include "ui/feedback/feedback_dialog_win.h"

#include <commctrl.h>

#include <exception>
#include <thread>
#include <utility>

#include "resources/resource_ids.h"
#include "ui/dark_dialog/dark_dialog_win.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

constexpr int kTitlePoints = 15;
constexpr int kMessageLimit = 4001;  // One more than allowed, so that the counter can go red.
constexpr int kEmailLimit = 255;
constexpr std::uint32_t kFeedbackTimeoutMs = 20000;
constexpr wchar_t kEmailCue[] = L"name@example.com";
constexpr COLORREF kEditText = 0xF5F5F5;
constexpr COLORREF kEditBackground = RGB(20, 20, 20);

// The submission thread's whole work: it never touches the dialog object, only the shared state.
void RunFeedbackSubmission(const std::shared_ptr<FeedbackDialog::AsyncState>& state,
                           const FeedbackDialog::Post& post, const std::string& body) {
  HttpJsonResponse response;
  try {
    // An exception that left the thread's function would end the whole program, so any failure is
    // turned into a response, and the form gets an answer in that case too.
    response = post(body);
  } catch (...) {
    response = {};
    response.error = L"Submission failed";
  }
  // Held until the message is posted: the destructor and WM_NCDESTROY clear these fields under the
  // same mutex, so the window cannot be given up between the test and the post.
  std::lock_guard lock(state->mutex);
  if (!state->alive) return;
  state->result = std::move(response);
  // This has to be a post: OnSubmitResult locks the same mutex, and a SendMessageW from here would
  // wait for it forever.
  if (state->window != nullptr) PostMessageW(state->window, kFeedbackResultMessage, 0, 0);
}

void StartDetached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

FeedbackDialog::Post DefaultPost(const WebService& web) {
  // `web` is captured by value because the function runs on the submission thread, possibly after
  // the dialog is gone.
  return [web](const std::string& body) {
    const std::optional<std::wstring> url = web.Url(kFeedbackPath);
    if (!url) {
      HttpJsonResponse response;
      response.error = L"web services are not configured";
      return response;
    }
    return PostJson(*url, body, kFeedbackTimeoutMs);
  };
}

}  // namespace

FeedbackDialog::FeedbackDialog(std::function<void()> received, Post poster, const WebService& web,
                               StartThread starter)
    : onReceived(std::move(received)),
      // A build without a web service has nowhere to send; a post function given here has.
      form(web.SupportAddress(), &NewSubmissionId, poster || web.Configured()),
      post(poster ? std::move(poster) : DefaultPost(web)),
      startThread(starter ? std::move(starter) : StartThread(&StartDetached)),
      state(std::make_shared<AsyncState>()),
      editBrush(CreateSolidBrush(kEditBackground)) {}

FeedbackDialog::~FeedbackDialog() {
  {
    // The inner block releases the mutex before DestroyWindow, whose WM_NCDESTROY locks it again
    // on this same thread; holding it any longer would deadlock.
    std::lock_guard lock(state->mutex);
    state->alive = false;
    state->window = nullptr;
    state->result.reset();
  }
  // DialogProc still runs on this object during the call, and WM_NCDESTROY sets `window` to null.
  // The font and brush are deleted afterwards, when no control uses them any more.
  if (window != nullptr) DestroyWindow(window);
  if (titleFont != nullptr) DeleteObject(titleFont);
  if (editBrush != nullptr) DeleteObject(editBrush);
}

bool FeedbackDialog::Show(HWND owner) {
  // `window` is not assigned from the result: DialogProc sets it at WM_INITDIALOG, which arrives
  // before CreateDialogParamW returns.
  if (window == nullptr &&
      CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QUILLBAY_DIALOG_FEEDBACK),
                         owner, &FeedbackDialog::DialogProc,
                         reinterpret_cast<LPARAM>(this)) == nullptr) {
    return false;
  }
  // A form left delivered or failed is cleared when it is opened again; a visible one is only
  // brought to the front.
  if (!IsWindowVisible(window) && !form.Submitting()) ResetForm();
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE));
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window;
  // Windows may refuse to bring the window to the front; the taskbar button then flashes until the
  // user does.
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  flash.uCount = 3;
  FlashWindowEx(&flash);
  return true;
}

bool FeedbackDialog::PreTranslateMessage(const MSG& message) {
  if (window == nullptr || !IsWindowVisible(window)) return false;
  // Comes first because IsDialogMessageW would otherwise take the Enter key itself.
  if (ClickFocusedButtonOnEnter(window, message,
                                {QUILLBAY_FEEDBACK_SKIP, QUILLBAY_FEEDBACK_SEND})) {
    return true;
  }
  return IsDialogMessageW(window, const_cast<MSG*>(&message)) != FALSE;
}

INT_PTR CALLBACK FeedbackDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* self = DialogObject<FeedbackDialog>(dialog, message, lParam);
  if (self == nullptr) return FALSE;
  // Set before the message is handled, since OnInitDialog and all it calls work on `window`.
  if (message == WM_INITDIALOG) self->window = dialog;
  return GuardedWindowCall(dialog, message, FALSE,
                           [&] { return self->HandleMessage(message, wParam, lParam); });
}

INT_PTR FeedbackDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_CTLCOLORDLG:
      // For the WM_CTLCOLOR messages a dialog procedure returns the brush itself instead of TRUE.
      // A stock brush is never freed.
      return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
    case WM_CTLCOLORSTATIC:
      return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CTLCOLOREDIT: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kEditText);
      SetBkColor(dc, kEditBackground);
      // The system does not free this brush, so one brush serves every paint and lives as long as
      // the dialog object.
      return reinterpret_cast<INT_PTR>(editBrush);
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      DrawDialogButton(item, item.CtlID == QUILLBAY_FEEDBACK_SEND);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if ((id == QUILLBAY_FEEDBACK_MESSAGE || id == QUILLBAY_FEEDBACK_EMAIL) && code == EN_CHANGE) {
        form.Edited();
        if (id == QUILLBAY_FEEDBACK_MESSAGE) UpdateCounter();
      } else if (id == QUILLBAY_FEEDBACK_SEND && code == BN_CLICKED) {
        Submit();
      } else if ((id == QUILLBAY_FEEDBACK_SKIP && code == BN_CLICKED) || id == IDCANCEL) {
        HideUnlessSubmitting();
      }
      return TRUE;
    }
    case WM_CLOSE:
      HideUnlessSubmitting();
      return TRUE;
    case WM_DPICHANGED:
      // The font was made for the old DPI, so it is made again; FALSE leaves the rest of the
      // change to the default handling.
      titleFont = ReplaceTitleFont(window, QUILLBAY_FEEDBACK_TITLE, kTitlePoints, titleFont);
      return FALSE;
    case kFeedbackResultMessage:
      OnSubmitResult();
      return TRUE;
    case WM_NCDESTROY: {
      // The window can also go without the destructor, for instance along with its owner. A late
      // submission then finds no window to post to, and the next Show creates a new one.
      std::lock_guard lock(state->mutex);
      state->window = nullptr;
      window = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void FeedbackDialog::OnInitDialog() {
  {
    // A submission thread may be reading the handle at the same moment.
    std::lock_guard lock(state->mutex);
    state->window = window;
  }
  ApplyDarkFrame(window);
  // After an earlier window was destroyed, `titleFont` still holds that window's font, which is
  // deleted here.
  titleFont = ReplaceTitleFont(window, QUILLBAY_FEEDBACK_TITLE, kTitlePoints, titleFont);
  SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_MESSAGE, EM_LIMITTEXT, kMessageLimit, 0);
  SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_EMAIL, EM_LIMITTEXT, kEmailLimit, 0);
  SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_EMAIL, EM_SETCUEBANNER, TRUE,
                      reinterpret_cast<LPARAM>(kEmailCue));
  ResetForm();
}

INT_PTR FeedbackDialog::OnColourStatic(HDC dc, HWND control) {
  // Labels without a case of their own below use this colour.
  COLORREF colour = kFeedbackCounter;
  switch (GetDlgCtrlID(control)) {
    case QUILLBAY_FEEDBACK_TITLE:
      colour = 0xFFFFFF;
      break;
    case QUILLBAY_FEEDBACK_STATUS:
      colour = form.Status().colour;
      break;
    case QUILLBAY_FEEDBACK_COUNTER:
      // Worked out from the current text at each paint, so the colour follows the message without
      // being stored.
      colour = FeedbackCounterColour(ControlText(QUILLBAY_FEEDBACK_MESSAGE));
      break;
    default:
      break;
  }
  SetTextColor(dc, colour);
  SetBkColor(dc, 0x000000);
  return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
}

void FeedbackDialog::ResetForm() {
  form.Reset();
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_MESSAGE, L"");
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_EMAIL, L"");
  // After a delivery the fields are still disabled and this button reads "Close"; the lines from
  // here on undo both.
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SKIP, L"Skip");
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SEND, L"Send");
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SKIP), TRUE);
  SetFieldsEnabled(true);
  ShowStatus();
  // Comes last, because it reads the emptied message box and asks the reset form whether Send may
  // be enabled.
  UpdateCounter();
}

void FeedbackDialog::UpdateCounter() {
  const std::wstring raw = ControlText(QUILLBAY_FEEDBACK_MESSAGE);
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_COUNTER, FeedbackCounterText(raw).c_str());
  // The form alone decides about Send, so callers that make the form editable again call this
  // instead of enabling the button themselves.
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SEND), form.SendEnabled(raw));
  InvalidateRect(GetDlgItem(window, QUILLBAY_FEEDBACK_COUNTER), nullptr, TRUE);
}

void FeedbackDialog::ShowStatus() {
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_STATUS, form.Status().text.c_str());
  // The colour may change along with the text and is only asked for while painting, so a repaint
  // is forced.
  InvalidateRect(GetDlgItem(window, QUILLBAY_FEEDBACK_STATUS), nullptr, TRUE);
}

void FeedbackDialog::SetFieldsEnabled(bool enabled) {
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE), enabled);
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_EMAIL), enabled);
}

void FeedbackDialog::HideUnlessSubmitting() {
  // Hiding keeps the window and its controls for the next Show, which empties the form. While a
  // submission runs the window stays, so that its outcome can be seen.
  if (!form.Submitting()) ShowWindow(window, SW_HIDE);
}

void FeedbackDialog::Submit() {
  const std::optional<std::string> body =
      form.Submit(ControlText(QUILLBAY_FEEDBACK_MESSAGE), ControlText(QUILLBAY_FEEDBACK_EMAIL));
  // Nothing has been disabled at this point, so showing the form's status is enough and the user
  // can go on editing.
  if (!body) {
    ShowStatus();
    return;
  }
  // Everything is locked before the thread starts, so that neither a second click nor an edit can
  // come in while the message is under way.
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SEND), FALSE);
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SKIP), FALSE);
  SetFieldsEnabled(false);
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SEND, L"Sending...");
  ShowStatus();
  try {
    // The thread gets copies and a share of the state, never `this`, so it may outlive the dialog.
    // `post` is copied, not moved, because the next submission needs it too.
    startThread([state = state, post = post, finalBody = *body] {
      RunFeedbackSubmission(state, post, finalBody);
    });
  } catch (const std::exception&) {
    // Without a thread no answer would ever come, and a sending form can be neither closed nor
    // used: give the form back as after a failed delivery.
    form.SubmissionNotStarted();
    // Send is not enabled directly here: UpdateCounter does that by the form's rules.
    EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SKIP), TRUE);
    SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SEND, L"Send");
    SetFieldsEnabled(true);
    ShowStatus();
    UpdateCounter();
    RefocusIfLost();
  }
}

void FeedbackDialog::OnSubmitResult() {
  std::optional<HttpJsonResponse> result;
  {
    std::lock_guard lock(state->mutex);
    // Taking the result out leaves the shared one empty, so a repeated message finds nothing to
    // do. The lock ends with this block, and the form, the controls and `onReceived` are used
    // without it.
    result.swap(state->result);
  }
  // Without a result, or when the form does not accept it, the window stays as it is.
  if (!result || !form.Finish(*result)) return;
  EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SKIP), TRUE);
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SEND, L"Send");
  ShowStatus();
  // A delivered form stays locked, with only the Skip button, now "Close", left to press;
  // ResetForm unlocks it. `onReceived` runs last, once the window shows its final state.
  if (form.Received()) {
    SetDlgItemTextW(window, QUILLBAY_FEEDBACK_SKIP, L"Close");
    EnableWindow(GetDlgItem(window, QUILLBAY_FEEDBACK_SEND), FALSE);
    if (onReceived) onReceived();
    return;
  }
  SetFieldsEnabled(true);
  UpdateCounter();
  RefocusIfLost();
}

// Disabling the focused control while sending may leave no focus (Wine takes it away) or the
// focus on a disabled control: the keyboard, Escape included, would then reach nothing.
void FeedbackDialog::RefocusIfLost() {
  // SetFocus would activate this window, so it is not called while the user is working in another
  // one.
  if (GetActiveWindow() != window) return;
  const HWND focus = GetFocus();
  if (focus == nullptr || focus == window || !IsWindowEnabled(focus)) {
    SetFocus(GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE));
  }
}

std::wstring FeedbackDialog::ControlText(int id) const {
  const HWND control = GetDlgItem(window, id);
  const int length = GetWindowTextLengthW(control);
  // One element more than the length, for the terminating null: 5 characters need a buffer of 6,
  // of which GetWindowTextW reports 5. The resize then cuts the text to what was really copied,
  // since the length asked for beforehand may be larger. An empty control gives an empty string.
  std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  return text;
}

}  // namespace Quillbay::UI
