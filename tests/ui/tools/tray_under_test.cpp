// The tray program as the end-to-end tests run it under Wine: the same entry as
// QuillbayClipboard.exe, plus the seams the program itself does not have. Wine refuses the
// interface scoping of every address that discovery finds, so the peers are given on the command
// line (`--peer ID,ADDRESS,PORT,NAME`, repeatable; discovery then stays off), and each pairing
// question is printed ("pairing device=NAME code=CODE") so that a test can compare the code
// with the one its peer printed. Once the given peers are listed it prints "devices listed".
// Once the services have started it prints the UI thread's COM apartment ("ui apartment=sta",
// "mta" or "none").
// `--service-host HOST` puts the web service, the website ("https://HOST/clipboard/") and the
// update feed on HOST, as a build configured for it would.
//
// `--receive PORT,SESSION:OFFER:TRANSFER,TOKEN,FOLDER,NAME` receives one transfer in the tray's
// process as a receiving job would, from a transfer driver's sender listening on [::1]:PORT
// (holding no identity key to it), into FOLDER. It prints "receiving" once data arrived, holds
// the transfer there until the tray's stop order stops its services, which cancels it, and then
// prints "receive=" and the outcome.
//
// `--hang-at-stop yes` makes the stop order hang once the services have stopped, as a stop that
// cannot finish would; it prints "stop hangs" there.
//
// Standard input takes `paste FOLDER` lines (a Windows path): what Explorer does when the user
// pastes the clipboard's file list into FOLDER, done in the tray's own process, since under
// Wine only a program's own Shell notifications reach its change monitor. Each prints "pasted"
// or "paste failed: " and why.
#include <windows.h>
#include <objbase.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/sessions/peer_network_impl.h"
#include "components/stores/hex_text.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "network/base/text_encoding.h"
#include "tests/support/wait_until.h"
#include "ui/app/tray_program_win.h"
#include "ui/console/console_paste.h"

namespace {

using Quillbay::Network::BonjourDiscoveryDevice;
namespace Files = Quillbay::Components::Files;

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

template <std::size_t N>
bool ParseHex(const std::string& text, std::array<std::uint8_t, N>& bytes) {
  return Quillbay::Components::ParseHex(text, bytes.data(), bytes.size());
}

// One transfer received on a thread of its own, held open once data came until Stop.
class HeldReceive {
 public:
  bool Parse(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    if (fields.size() != 5) return false;
    port = static_cast<std::uint16_t>(std::stoul(fields[0]));
    const std::string& ids = fields[1];
    if (ids.size() != 98 || !ParseHex(ids.substr(0, 32), packet.sessionId) ||
        !ParseHex(ids.substr(33, 32), packet.offerId) ||
        !ParseHex(ids.substr(66, 32), packet.transferId) || !ParseHex(fields[2], packet.token)) {
      return false;
    }
    into = Quillbay::Utf8ToWide(fields[3]);
    name = fields[4];
    return true;
  }

  ~HeldReceive() { Stop(); }

  void Start() {
    thread = std::thread([this] { Run(); });
  }

  // Cancels the transfer and waits for its end.
  void Stop() {
    {
      std::lock_guard lock(mutex);
      cancel = true;
    }
    stopped.notify_all();
    if (thread.joinable()) thread.join();
  }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    Files::FileTransferChannel channel;
    Files::Result<void> step = channel.Connect("::1", port, cancel, {});
    Files::FileTransferPacket open = packet;
    open.type = Files::FileTransferType::kOpen;
    if (!step.error) step = channel.Send(open, cancel);
    Files::Result<Files::FileTransferPacket> ready =
        step.error ? Files::Result<Files::FileTransferPacket>(std::move(*step.error))
                   : channel.Receive(cancel, Clock::now() + std::chrono::minutes(2));
    if (ready.error) {
      PrintLine("receive=" + ready.error->message);
      return;
    }
    Files::FileTransferSession session;
    bool told = false;
    const auto hold = [&](std::uint64_t, std::uint64_t) {
      if (told) return;
      told = true;
      PrintLine("receiving");
      std::unique_lock lock(mutex);
      stopped.wait(lock, [this] { return cancel.load(); });
    };
    const Files::Result<void> received =
        session.Receive(channel, *ready.value, {name}, std::filesystem::path(into),
                        Files::kMaxChunkBytes, cancel, hold, {}, {});
    PrintLine("receive=" +
              (received.error ? std::to_string(received.error->code) + " " + received.error->message
                              : std::string("ok")));
  }

  std::uint16_t port = 0;
  Files::FileTransferPacket packet;  // The ids and the token.
  std::wstring into;
  std::string name;
  std::mutex mutex;  // With `stopped`: the hold's wait for `cancel`.
  std::condition_variable stopped;
  std::atomic<bool> cancel{false};
  std::thread thread;
};

// The clipboard's file list pasted into `folder`, as the console's `paste` does it.
std::string PasteClipboardInto(const std::wstring& folder) {
  std::optional<Files::ClipboardFileList> list;
  // A clipboard that another thread holds open, or that changed while read, is read again.
  for (int attempt = 0; attempt < 300 && !list; ++attempt) {
    Files::Result<std::optional<Files::ClipboardFileList>> read = Files::ReadClipboardFileList();
    if (read.error) return "paste failed: " + read.error->message;
    list = std::move(*read.value);
    if (!list) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!list || list->paths.empty()) return "paste failed: nothing to paste";
  const std::vector<std::filesystem::path> sources(list->paths.begin(), list->paths.end());
  std::string error;
  return Quillbay::UI::PasteFileList(sources, std::filesystem::path(folder), error)
             ? "pasted"
             : "paste failed: " + error;
}

// Reads the `paste` lines of standard input for the life of the process: nothing can cut a
// blocking read short, so the reader is left to end with the process.
void StartPasteReader() {
  std::thread([] {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("paste ", 0) == 0) {
        PrintLine(PasteClipboardInto(Quillbay::Utf8ToWide(line.substr(6))));
      } else {
        PrintLine("unknown command " + line);
      }
    }
  }).detach();
}

bool ParsePeer(const std::string& text, BonjourDiscoveryDevice& device) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  while (fields.size() < 3 && std::getline(stream, field, ',')) fields.push_back(field);
  std::string name;
  if (fields.size() != 3 || !std::getline(stream, name)) return false;
  device.id = fields[0];
  device.name = name;
  device.endpoint.address = fields[1];
  device.endpoint.port = static_cast<std::uint16_t>(std::stoul(fields[2]));
  device.endpoints = {device.endpoint};
  device.reachable = true;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace Quillbay;
  std::vector<BonjourDiscoveryDevice> peers;
  UI::TrayOptions options;
  HeldReceive receive;
  bool receiving = false;
  bool hangAtStop = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    const std::string value = WideToUtf8(argv[i + 1]);
    BonjourDiscoveryDevice device;
    if (option == L"--peer" && ParsePeer(value, device)) {
      peers.push_back(std::move(device));
    } else if (option == L"--service-host") {
      const std::wstring host = argv[i + 1];
      options.webService =
          UI::WebServiceSettings{host, L"https://" + host + L"/clipboard/", L"support@" + host};
    } else if (option == L"--receive" && !receiving && receive.Parse(value)) {
      receiving = true;
    } else if (option == L"--hang-at-stop" && value == "yes") {
      hangAtStop = true;
    } else {
      std::fprintf(stderr,
                   "usage: tray_under_test [--peer ID,ADDRESS,PORT,NAME]... [--service-host HOST] "
                   "[--receive PORT,SESSION:OFFER:TRANSFER,TOKEN,FOLDER,NAME] "
                   "[--hang-at-stop yes]\n");
      return 2;
    }
  }
  if (!peers.empty()) {
    options.services.discoveryEnabled = false;
    options.servicesStarted = [peers](Features::TrayServices& services) {
      services.ServiceForTesting().Network().ImplForTesting()->OnBonjourDevicesChanged(peers);
      // The list reaches the services on their worker; a menu opened before would be empty.
      const bool listed =
          Testing::WaitUntil([&] { return services.Devices().size() >= peers.size(); });
      std::printf("%s\n", listed ? "devices listed" : "devices not listed");
      std::fflush(stdout);
    };
  }
  if (receiving) {
    // As a receiving job's: started once the services run, stopped with them.
    options.servicesStarted = [listPeers = options.servicesStarted,
                               &receive](Features::TrayServices& services) {
      if (listPeers) listPeers(services);
      receive.Start();
    };
    options.servicesStopped = [&receive] { receive.Stop(); };
  }
  if (hangAtStop) {
    options.servicesStopped = [then = options.servicesStopped] {
      if (then) then();
      PrintLine("stop hangs");
      for (;;) Sleep(INFINITE);
    };
  }
  // The UI thread's apartment, asked on that thread once the services have started.
  options.servicesStarted = [then = options.servicesStarted](Features::TrayServices& services) {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT asked = CoGetApartmentType(&type, &qualifier);
    PrintLine(std::string("ui apartment=") + (FAILED(asked) ? "none"
                                              : type == APTTYPE_MAINSTA || type == APTTYPE_STA
                                                  ? "sta"
                                                  : "mta"));
    if (then) then(services);
  };
  StartPasteReader();
  options.pairingRequested = [](const std::wstring& name, const std::wstring& code) {
    std::printf("pairing device=%s code=%s\n", WideToUtf8(name).c_str(), WideToUtf8(code).c_str());
    std::fflush(stdout);
  };
  return UI::RunTrayProgram(GetModuleHandleW(nullptr), std::move(options));
}
