// The tray program as the end-to-end tests run it under Wine: the same entry as
// QuillbayClipboard.exe, plus two seams the program itself does not have. Wine refuses the
// interface scoping of every address that discovery finds, so the peers are given on the command
// line (`--peer ID,ADDRESS,PORT,NAME`, repeatable; discovery then stays off), and each pairing
// question is printed ("pairing device=NAME code=CODE") so that a test can compare the code
// with the one its peer printed. Once the given peers are listed it prints "devices listed".
// `--service-host HOST` puts the web service, the website ("https://HOST/clipboard/") and the
// update feed on HOST, as a build configured for it would.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "components/sessions/peer_network_impl.h"
#include "network/base/text_encoding.h"
#include "tests/support/wait_until.h"
#include "ui/app/tray_program_win.h"

namespace {

using Quillbay::Network::BonjourDiscoveryDevice;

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
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::wstring(argv[i]) == L"--service-host") {
      const std::wstring host = argv[i + 1];
      options.webService =
          UI::WebServiceSettings{host, L"https://" + host + L"/clipboard/", L"support@" + host};
      continue;
    }
    BonjourDiscoveryDevice device;
    if (std::wstring(argv[i]) != L"--peer" || !ParsePeer(WideToUtf8(argv[i + 1]), device)) {
      std::fprintf(
          stderr,
          "usage: tray_under_test [--peer ID,ADDRESS,PORT,NAME]... [--service-host HOST]\n");
      return 2;
    }
    peers.push_back(std::move(device));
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
  options.pairingRequested = [](const std::wstring& name, const std::wstring& code) {
    std::printf("pairing device=%s code=%s\n", WideToUtf8(name).c_str(), WideToUtf8(code).c_str());
    std::fflush(stdout);
  };
  return UI::RunTrayProgram(GetModuleHandleW(nullptr), std::move(options));
}
