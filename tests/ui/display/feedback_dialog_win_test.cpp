// The Feedback window on a virtual display: empty, typed into, over the limit, sending,
// delivered and failed, checked against the colours it is drawn with and saved under the build
// folder's screenshots/; the keyboard; and a submission thread that cannot start.
#include <windows.h>

#include "ui/feedback/feedback_dialog_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>

#include "resources/resource_ids.h"
#include "tests/network/support/captured_log.h"
#include "tests/ui/display/dialog_test_support_win.h"

namespace Quillbay::UI {
namespace {

using Testing::ControlRect;
using Testing::ControlText;
using Testing::CountColour;
using Testing::DrawnClientArea;
using Testing::SaveShot;
using Testing::Screenshot;

// Colours the window is specified with, written out here rather than taken from the code.
constexpr std::uint32_t kPrimaryFill = 0xF5F5F5;
constexpr std::uint32_t kSecondaryFill = 0x161616;
constexpr std::uint32_t kDarkOutline = 0x3A3A3A;
constexpr std::uint32_t kDisabledText = 0x7D7D7D;
// The value is 0x00BBGGRR, the byte order of a COLORREF, so the red is the low byte: 0x5C5CF0 is
// red 240, green 92, blue 92. Read as RRGGBB it would look blue. The greys above are the same in
// either order.
constexpr std::uint32_t kRed = 0x5C5CF0;
// In the same order: red 0x60, green 0xD2, blue 0x80.
constexpr std::uint32_t kGreen = 0x80D260;
constexpr std::uint32_t kEditFill = 0x141414;

// Expected after a post answered with status 0 and also when the submission thread cannot start.
// It is compared as a whole string, so a change of wording in the dialog makes WaitForStatus run
// to its time limit and fail.
const std::wstring kTransport =
    L"We could not confirm delivery. Your message is still here; please try again.";

// The object is a function static: built at the first call and alive until the program ends, so
// the reference passed to a dialog stays valid for as long as the dialog lives.
const WebService& TestWebService() {
  static const WebService web({L"", L"", L"help@quillbay.example"});
  return web;
}

// A status of 0 with an error text stands for a request that got no HTTP answer at all; 200 with a
// JSON body stands for a delivery.
HttpJsonResponse Answer(std::uint32_t status, std::string body, std::wstring error = L"") {
  HttpJsonResponse response;
  response.status = status;
  response.body = std::move(body);
  response.error = std::move(error);
  return response;
}

// The owner's side: the bodies posted (on the submission thread) and the deliveries confirmed.
struct Service {
  // Guards the three members below, which a post uses on the submission thread while the test
  // looks on. The tests set the answer and the hold before they make the dialog, so those writes
  // need no lock.
  std::mutex mutex;
  std::vector<std::string> bodies;
  // The id comes back to the user: a delivery is expected to show "Reference: ref-42".
  HttpJsonResponse answer = Answer(200, R"({"received":true,"id":"ref-42"})");
  std::shared_future<void> hold;  // While set, a post waits for it.
  // Atomic, so the test can read it without the mutex.
  std::atomic<int> received{0};

  // The function returned keeps a pointer to this object, so the Service must outlive the dialog
  // that posts through it. The body is recorded before any waiting, which lets a test see that a
  // post has begun while its answer is still held back.
  FeedbackDialog::Post Post() {
    return [this](const std::string& body) {
      std::shared_future<void> wait;
      HttpJsonResponse reply;
      {
        // Only the copying is done under the lock. Were the lock kept during the wait below,
        // Posts() would block the test's thread, which would then never get to release the hold.
        std::lock_guard lock(mutex);
        bodies.push_back(body);
        wait = hold;
        reply = answer;
      }
      // A default-constructed shared_future has no state and must not be waited on, hence the
      // check.
      if (wait.valid()) wait.wait();
      return reply;
    };
  }
  std::size_t Posts() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }
};

class FeedbackDialogTest : public ::testing::Test {
 protected:
  // Without an argument the dialog gets an empty starter. One test passes a starter that throws,
  // to act out a system that has no thread to give.
  void MakeDialog(FeedbackDialog::StartThread startThread = {}) {
    dialog = std::make_unique<FeedbackDialog>([this] { ++service.received; }, service.Post(),
                                              TestWebService(), std::move(startThread));
  }
  // The checks here are EXPECTs because ASSERT cannot be used in a function that returns a value.
  // Callers therefore test the returned handle with ASSERT_NE before they go on.
  HWND ShowAndWait() {
    EXPECT_TRUE(dialog->Show(nullptr));
    HWND window = dialog->Window();
    EXPECT_TRUE(Pump([&] { return window != nullptr && IsWindowVisible(window); }));
    return window;
  }
  // Keys such as Enter and Escape reach the dialog through its PreTranslateMessage, so a plain
  // message loop would not exercise them as the program does.
  bool Pump(const std::function<bool()>& condition) {
    return Testing::PumpThrough([this](const MSG& m) { return dialog->PreTranslateMessage(m); },
                                condition);
  }
  // A control that does not exist also reads as disabled, since IsWindowEnabled returns FALSE for
  // a null handle.
  bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog->Window(), id)) != FALSE; }
  // Types into the message box with the keyboard and waits for the counter to follow.
  void Type(const std::wstring& text) {
    HWND window = dialog->Window();
    const HWND box = GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE);
    // The keys go through the system's input queue, so the window has to be in the foreground with
    // the box focused before the first one is sent.
    SetForegroundWindow(window);
    SetFocus(box);
    ASSERT_TRUE(Pump([&] { return GetFocus() == box; }));
    // The wait is for the old length plus the typed length, so the box may already hold text: with
    // 4000 characters in it, typing "b" waits for 4001. An ASSERT that fails here leaves Type but
    // not the calling test.
    const std::size_t before = ControlText(window, QUILLBAY_FEEDBACK_MESSAGE).size();
    ASSERT_TRUE(Testing::TypeText(text));
    ASSERT_TRUE(Pump([&] {
      return ControlText(window, QUILLBAY_FEEDBACK_MESSAGE).size() == before + text.size();
    })) << "the typed text arrives";
  }
  // The message is sent, not posted, so the window has handled the click by the time this returns.
  // What the submission thread does afterwards still needs Pump.
  void ClickSend() {
    SendDlgItemMessageW(dialog->Window(), QUILLBAY_FEEDBACK_SEND, BM_CLICK, 0, 0);
  }
  bool WaitForStatus(const std::wstring& text) {
    return Pump([&] { return ControlText(dialog->Window(), QUILLBAY_FEEDBACK_STATUS) == text; });
  }
  // Two single pixels at half height stand for the button: the leftmost column for its outline and
  // the sixth column for its fill, ahead of the centred caption. Grey text is looked for in the
  // whole button.
  void ExpectButton(const Screenshot& shot, int id, std::uint32_t fill, std::uint32_t outline,
                    bool greyText, const char* what) {
    SCOPED_TRACE(what);
    const RECT button = ControlRect(dialog->Window(), id);
    const int middle = (button.top + button.bottom) / 2;
    EXPECT_EQ(shot.At(button.left + 5, middle), fill) << std::hex << "fill";
    EXPECT_EQ(shot.At(button.left, middle), outline) << std::hex << "outline";
    // Both sides are booleans, so this fails when grey is missing from a disabled button and also
    // when it turns up on an enabled one.
    EXPECT_EQ(CountColour(shot, button, kDisabledText) > 0, greyText) << "grey text";
  }

  // Must stay declared before the dialog. Members are destroyed in reverse order, so the dialog
  // goes first, while the service its callbacks point to still exists.
  Service service;
  std::unique_ptr<FeedbackDialog> dialog;
};

TEST_F(FeedbackDialogTest, AnEmptyFormCannotBeSent) {
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Feedback \u2014 Quillbay Clipboard");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_TITLE), L"Is Quillbay Clipboard helpful to you?");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_COUNTER), L"0 / 4,000");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), L"");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SKIP), L"Skip");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SEND), L"Send");
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_SEND));
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_SKIP));
  EXPECT_EQ(GetFocus(), GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE)) << "focus in the message";

  const Screenshot shot = DrawnClientArea(window);
  // Saved before the pixel checks, so that a failed check leaves a picture to look at. Without a
  // capture those checks would mean nothing, hence the ASSERT.
  ASSERT_TRUE(SaveShot(shot, L"feedback-empty.png"));
  ExpectButton(shot, QUILLBAY_FEEDBACK_SEND, kSecondaryFill, kDarkOutline, true,
               "a disabled Send is dark with grey text");
  ExpectButton(shot, QUILLBAY_FEEDBACK_SKIP, kSecondaryFill, kDarkOutline, false, "Skip");
  const RECT box = ControlRect(window, QUILLBAY_FEEDBACK_MESSAGE);
  // More than half of the box must have exactly the fill colour, which leaves room for an edge and
  // the caret. A box of 400 by 100 pixels would need over 20,000 of them.
  EXPECT_GT(CountColour(shot, box, kEditFill), (box.right - box.left) * (box.bottom - box.top) / 2)
      << "the message box is dark";
  ClickSend();
  EXPECT_EQ(service.Posts(), 0u);
}

TEST_F(FeedbackDialogTest, TypingCountsAndOffersSend) {
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  Type(L"Works well");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_COUNTER), L"10 / 4,000");
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_SEND));
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"feedback-typed.png"));
  ExpectButton(shot, QUILLBAY_FEEDBACK_SEND, kPrimaryFill, kPrimaryFill, false,
               "Send is the light primary button");
  EXPECT_EQ(CountColour(shot, ControlRect(window, QUILLBAY_FEEDBACK_COUNTER), kRed), 0);
}

TEST_F(FeedbackDialogTest, OverTheLimitTheCounterTurnsRedAndSendGoes) {
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  // Setting the text fills the box to the limit in one step, but a multi-line box sends no change
  // notification for it. The "b" typed next does, and makes the length 4001.
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_MESSAGE, std::wstring(4000, L'a').c_str());
  Type(L"b");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_COUNTER), L"4001 / 4,000");
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_SEND));
  EXPECT_EQ(SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_MESSAGE, EM_GETLIMITTEXT, 0, 0), 4001)
      << "the box takes one character over the limit, no more";
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"feedback-over-limit.png"));
  // Only pixels of exactly this red count. The blended edges of the digits have other colours, so
  // the threshold is kept low.
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_FEEDBACK_COUNTER), kRed), 5)
      << "the counter is red";
}

TEST_F(FeedbackDialogTest, AFailedSendKeepsTheTextAndSaysSoInRed) {
  service.answer = Answer(0, "", L"code=12029 A connection with the server could not be made");
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  Type(L"Please add dark mode");
  SetDlgItemTextW(window, QUILLBAY_FEEDBACK_EMAIL, L"me@quillbay.example");
  // Has to exist before the click, so that the line for the start is captured as well as the one
  // for the failure.
  Network::Testing::CapturedLog log;
  ClickSend();
  ASSERT_TRUE(WaitForStatus(kTransport));
  const std::string lines = log.Text();
  EXPECT_NE(lines.find("[Feedback][INFO] submission started"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[Feedback][ERROR] submission failed httpStatus=0"), std::string::npos)
      << lines;
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_MESSAGE), L"Please add dark mode");
  for (const int id : {QUILLBAY_FEEDBACK_MESSAGE, QUILLBAY_FEEDBACK_EMAIL, QUILLBAY_FEEDBACK_SKIP,
                       QUILLBAY_FEEDBACK_SEND}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SEND), L"Send");
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"feedback-failed.png"));
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_FEEDBACK_STATUS), kRed), 10)
      << "the status is red";

  ClickSend();
  // The status still shows the failure of the first try, so waiting for that text alone would
  // succeed at once. The second post and the enabled Send button show that the second try has
  // begun and ended.
  ASSERT_TRUE(Pump([&] {
    return service.Posts() == 2 && Enabled(QUILLBAY_FEEDBACK_SEND) &&
           ControlText(window, QUILLBAY_FEEDBACK_STATUS) == kTransport;
  }));
  std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.bodies[0], service.bodies[1]) << "a retry sends the same id";
  EXPECT_NE(service.bodies[0].find(R"("email":"me@quillbay.example")"), std::string::npos);
  EXPECT_EQ(service.received, 0);
}

TEST_F(FeedbackDialogTest, ADeliveryShowsTheReferenceAndTheFormClearsWhenOpenedAgain) {
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  Type(L"Thanks!");
  ClickSend();
  ASSERT_TRUE(WaitForStatus(L"Message received. Thank you. Reference: ref-42"));
  EXPECT_EQ(service.received, 1);
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SKIP), L"Close");
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_SKIP));
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_SEND));
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_MESSAGE));
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_EMAIL));
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"feedback-delivered.png"));
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_FEEDBACK_STATUS), kGreen), 10);

  // Showing a visible window must leave the delivered form as it is. The form is cleared by the
  // Show that follows hiding, further down.
  EXPECT_TRUE(dialog->Show(nullptr)) << "shown again while visible";
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_MESSAGE), L"Thanks!") << "a visible form stays";
  SendDlgItemMessageW(window, QUILLBAY_FEEDBACK_SKIP, BM_CLICK, 0, 0);
  ASSERT_TRUE(Pump([&] { return !IsWindowVisible(window); })) << "Close hides";
  EXPECT_TRUE(dialog->Show(nullptr));
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_MESSAGE), L"");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), L"");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SKIP), L"Skip");
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_MESSAGE));
}

TEST_F(FeedbackDialogTest, WhileSendingItCannotBeClosed) {
  // Keeps the post waiting until set_value below. If an ASSERT ends the test early, the promise is
  // destroyed before the fixture's dialog, which also ends the wait, so the submission thread is
  // not left hanging.
  std::promise<void> release;
  service.hold = release.get_future().share();
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  Type(L"Slow network");
  ClickSend();
  // Once the post is recorded its thread is waiting on the hold, so the form stays in its sending
  // state for all the checks that follow.
  ASSERT_TRUE(Pump([&] { return service.Posts() == 1; }));
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SEND), L"Sending...");
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), L"Sending your message...");
  for (const int id : {QUILLBAY_FEEDBACK_MESSAGE, QUILLBAY_FEEDBACK_EMAIL, QUILLBAY_FEEDBACK_SKIP,
                       QUILLBAY_FEEDBACK_SEND}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  SendMessageW(window, WM_CLOSE, 0, 0);
  SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
  // Sent as a command because Skip is disabled now: the handler itself has to refuse, not just the
  // button.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(QUILLBAY_FEEDBACK_SKIP, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindowVisible(window)) << "close box, Escape and Skip are ignored";
  EXPECT_TRUE(dialog->Show(nullptr));
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_MESSAGE), L"Slow network");

  release.set_value();
  ASSERT_TRUE(WaitForStatus(L"Message received. Thank you. Reference: ref-42"));
}

// Regression: the form switched to sending before the thread started, and a thread that could
// not start left a window that could never be closed or used again.
TEST_F(FeedbackDialogTest, ASubmissionThreadThatCannotStartGivesTheFormBack) {
  // The same exception std::thread throws when the system cannot create a thread.
  MakeDialog([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  Type(L"No threads left");
  Network::Testing::CapturedLog log;
  ClickSend();
  const std::string lines = log.Text();
  // No pumping is needed before this check: the starter throws during the click, so the form is
  // already restored when ClickSend returns.
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), kTransport);
  EXPECT_NE(lines.find("[Feedback][ERROR] submission failed httpStatus=0"), std::string::npos)
      << lines;
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_SEND), L"Send");
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_SEND));
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_MESSAGE));
  EXPECT_EQ(GetFocus(), GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE)) << "back in the message";
  ASSERT_TRUE(Testing::PressKey(VK_ESCAPE));
  EXPECT_TRUE(Pump([&] { return !IsWindowVisible(window); })) << "Escape closes it";
}

TEST_F(FeedbackDialogTest, EnterSendsFromAnEnabledSendButtonOnly) {
  MakeDialog();
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  const HWND send = GetDlgItem(window, QUILLBAY_FEEDBACK_SEND);
  // Send has the focus, then the message is emptied and Send disabled under it (Wine then takes
  // the focus from it, where Windows leaves it): Enter does nothing.
  Type(L"x");
  SetFocus(send);
  ASSERT_TRUE(Pump([&] { return GetFocus() == send; }));
  // A multi-line box tells no change made by WM_SETTEXT: the notification is sent as the box
  // would for a deletion.
  const HWND box = GetDlgItem(window, QUILLBAY_FEEDBACK_MESSAGE);
  SetWindowTextW(box, L"");
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(QUILLBAY_FEEDBACK_MESSAGE, EN_CHANGE),
               reinterpret_cast<LPARAM>(box));
  ASSERT_FALSE(Enabled(QUILLBAY_FEEDBACK_SEND));
  // Waits until the key's release has passed through the loop. PressKey alone could return with
  // Enter still queued, and the checks that nothing happened would prove nothing.
  ASSERT_TRUE(Testing::PressKeyThrough(
      VK_RETURN, [this](const MSG& m) { return dialog->PreTranslateMessage(m); }));
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), L"") << "no send was tried";
  EXPECT_EQ(service.Posts(), 0u) << "Enter on a disabled focused Send does nothing";

  ASSERT_TRUE(dialog->Show(nullptr));
  Type(L"Enter sends");
  SetFocus(send);
  ASSERT_TRUE(Pump([&] { return GetFocus() == send; }));
  ASSERT_TRUE(Testing::PressKey(VK_RETURN));
  EXPECT_TRUE(WaitForStatus(L"Message received. Thank you. Reference: ref-42"));
  EXPECT_EQ(service.Posts(), 1u);
}

// A build without a web service: the window says that sending is not available, Send stays
// disabled whatever is typed, and the typed text stays.
TEST_F(FeedbackDialogTest, WithoutAServiceTheWindowSaysSendingIsNotAvailable) {
  const WebService none({L"", L"", L""});
  dialog = std::make_unique<FeedbackDialog>(nullptr, nullptr, none);
  HWND window = ShowAndWait();
  ASSERT_NE(window, nullptr);
  const std::wstring notAvailable = L"Sending feedback is not available in this build.";
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), notAvailable);
  // Type returns on a failed ASSERT without stopping its caller; this wrapper stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(Type(L"It would be nice to say so."));
  EXPECT_FALSE(Enabled(QUILLBAY_FEEDBACK_SEND)) << "nothing can be sent";
  ClickSend();
  // The click above is aimed at a disabled button. This command reaches the dialog's handler
  // directly, so the handler must also refuse to send.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(QUILLBAY_FEEDBACK_SEND, BN_CLICKED), 0);
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_STATUS), notAvailable);
  EXPECT_EQ(ControlText(window, QUILLBAY_FEEDBACK_MESSAGE), L"It would be nice to say so.");
  EXPECT_TRUE(Enabled(QUILLBAY_FEEDBACK_MESSAGE)) << "the text can still be edited";
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"feedback-no-service.png"));
  ExpectButton(shot, QUILLBAY_FEEDBACK_SEND, kSecondaryFill, kDarkOutline, true,
               "Send is dark and grey: disabled");
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_FEEDBACK_STATUS), 0xAAAAAA), 10)
      << "the status line shows in the neutral grey";
}

}  // namespace
}  // namespace Quillbay::UI
