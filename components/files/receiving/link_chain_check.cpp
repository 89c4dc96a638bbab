#include "components/files/receiving/link_chain_check.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "components/files/system/name_key.h"

namespace Quillbay::Components::Files {
namespace {

// Where a walk has left the folders and links of the manifest (a file, or a name the manifest
// does not hold): nothing there is a link of this transfer.
constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

Error ChainError() {
  return Error(ErrorCode::kInvalidName, "symbolic link target passes through a link");
}

}  // namespace

LinkChainCheck::LinkChainCheck() : nodes(1) {}

std::size_t LinkChainCheck::AddNode(const std::wstring& parentKey, std::wstring nameKey,
                                    bool link) {
  std::size_t parent = 0;
  if (!parentKey.empty()) {
    const auto found = folders.find(parentKey);
    if (found == folders.end()) return kOutside;  // The caller refuses such an entry first.
    parent = found->second;
  }
  const std::size_t index = nodes.size();
  nodes.emplace_back();
  nodes.back().parent = parent;
  nodes.back().link = link;
  nodes[parent].children.emplace(std::move(nameKey), index);
  return index;
}

void LinkChainCheck::AddFolder(std::wstring key, const std::wstring& parentKey,
                               std::wstring nameKey) {
  const std::size_t index = AddNode(parentKey, std::move(nameKey), false);
  if (index != kOutside) folders.emplace(std::move(key), index);
}

void LinkChainCheck::AddLink(const std::wstring& parentKey, std::wstring nameKey,
                             std::string target) {
  const std::size_t index = AddNode(parentKey, std::move(nameKey), true);
  if (index == kOutside) return;
  nodes[index].target = std::move(target);
  links.push_back(index);
}

Result<void> LinkChainCheck::Check() const {
  for (const std::size_t link : links) {
    Result<void> checked = CheckLink(link);
    if (checked.error) return checked;
  }
  return {};
}

// Walks the target from the folder holding the link, component by component, as the system
// will; a step taken from a link (to a child, or up) is refused. Linear in the target's size.
Result<void> LinkChainCheck::CheckLink(std::size_t link) const {
  std::vector<std::size_t> walk;  // From the root to where the walk stands.
  for (std::size_t at = nodes[link].parent; at != 0; at = nodes[at].parent) walk.push_back(at);
  walk.push_back(0);
  std::reverse(walk.begin(), walk.end());

  const std::string_view target = nodes[link].target;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = target.find('/', start);
    const std::string_view component =
        target.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!component.empty() && component != ".") {
      const std::size_t here = walk.back();
      if (here != kOutside && nodes[here].link) return ChainError();
      if (component == "..") {
        // The lexical check keeps every target inside its own top-level item.
        if (walk.size() <= 2) {
          return Error(ErrorCode::kInvalidName, "unsafe symbolic link target");
        }
        walk.pop_back();
      } else if (here == kOutside) {
        walk.push_back(kOutside);
      } else {
        Result<std::wstring> key = NormalizedNameKey(std::string(component));
        if (key.error) return std::move(*key.error);
        const auto child = nodes[here].children.find(*key.value);
        walk.push_back(child == nodes[here].children.end() ? kOutside : child->second);
      }
    }
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

}  // namespace Quillbay::Components::Files
