#pragma once
// The question put to the user when an incoming item's name is already taken in the
// destination folder. The file-transfer coordination fills it; the tray passes it on unread.

#include <string>

namespace Quillbay::Features {

struct FileConflictRequest {
  std::string requestId;   // 32 lowercase hexadecimal digits; the answer must name it.
  std::string transferId;  // 32 lowercase hexadecimal digits.
  std::wstring path;       // The destination path of the item that clashes.
  // False when either side is a folder (or a link): such an item never replaces or is replaced.
  bool replaceAllowed = false;
};

}  // namespace Quillbay::Features
