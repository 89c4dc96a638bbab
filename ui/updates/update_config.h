#pragma once
// What the tray hands the update manager: the feed on the web service's host and the Ed25519
// public key that update signatures are checked against.

#include <string>

namespace Quillbay::UI {

inline constexpr char kUpdatePublicKey[] = "Zq7mW2pLx9Rt4VbN8cKd3HsYf6Ej1GuA5oTn0PiXw2M=";

// "https://", the service host and "/clipboard/update/win/winupdate.xml", in UTF-8. Without a
// host the URL names none, and the update manager's URL check refuses it.
std::string UpdateFeedUrl(const std::wstring& serviceHost);

}  // namespace Quillbay::UI
