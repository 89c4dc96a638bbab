#pragma once
// An ordered list of owned handles, such as a folder and every folder above it, kept open
// together for as long as the list lives. Handles close from first to last.

#include <cstddef>
#include <vector>

#include "components/files/handles/unique_handle.h"

namespace Quillbay::Components::Files {

class HandleList {
 public:
  HandleList() = default;
  ~HandleList() { Clear(); }
  HandleList(HandleList&& other) noexcept = default;
  HandleList& operator=(HandleList&& other) noexcept;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  void Append(UniqueHandle handle) { handles.push_back(std::move(handle)); }
  // Moves every handle of `other` to the end of this list, in their order.
  void Append(HandleList&& other);
  // Closes every handle from first to last and frees the storage.
  void Clear() noexcept;

  std::size_t Size() const noexcept { return handles.size(); }
  bool Empty() const noexcept { return handles.empty(); }
  const UniqueHandle& operator[](std::size_t index) const { return handles[index]; }
  UniqueHandle& operator[](std::size_t index) { return handles[index]; }

 private:
  std::vector<UniqueHandle> handles;
};

}  // namespace Quillbay::Components::Files
