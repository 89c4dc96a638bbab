#pragma once
// The symbolic links of one manifest as the file system will resolve them once committed.
// Each link's target passes its own lexical check (ResolveLinkTarget), but the system resolves
// ".." after a link physically, from wherever that link leads: links that each pass can chain
// to a place outside the destination. So a target may end at a link of the manifest, never go
// on from one; then every target resolves to the very place the lexical check saw.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

class LinkChainCheck {
 public:
  LinkChainCheck();

  // Records a folder entry; `key` is the name key of its path, `parentKey` that of the folder
  // holding it (empty at the top level; recorded already), `nameKey` that of its own name.
  void AddFolder(std::wstring key, const std::wstring& parentKey, std::wstring nameKey);
  bool HasFolder(const std::wstring& key) const { return folders.contains(key); }
  // Records a link entry and its target (one that ResolveLinkTarget accepted).
  void AddLink(const std::wstring& parentKey, std::wstring nameKey, std::string target);

  // Once the whole manifest is recorded, links named later included: fails with 5 "symbolic
  // link target passes through a link" when a target goes on from a link entry, to one of its
  // children or up with "..".
  Result<void> Check() const;

 private:
  struct Node {
    std::size_t parent = 0;
    bool link = false;
    std::string target;                                      // For a link.
    std::unordered_map<std::wstring, std::size_t> children;  // Folders and links by name key.
  };

  std::size_t AddNode(const std::wstring& parentKey, std::wstring nameKey, bool link);
  Result<void> CheckLink(std::size_t link) const;

  std::vector<Node> nodes;                                // nodes[0]: the transfer root.
  std::unordered_map<std::wstring, std::size_t> folders;  // Folder nodes by path key.
  std::vector<std::size_t> links;                         // Link nodes, in manifest order.
};

}  // namespace Quillbay::Components::Files
