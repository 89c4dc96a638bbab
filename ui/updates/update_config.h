#pragma once
// What the tray hands the update manager: the feed's path on the web service's host and the
// Ed25519 public key that update signatures are checked against.

namespace Quillbay::UI {

inline constexpr wchar_t kUpdateFeedPath[] = L"/clipboard/update/win/winupdate.xml";
inline constexpr char kUpdatePublicKey[] = "Zq7mW2pLx9Rt4VbN8cKd3HsYf6Ej1GuA5oTn0PiXw2M=";

}  // namespace Quillbay::UI
