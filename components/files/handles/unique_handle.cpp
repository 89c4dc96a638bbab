#include "components/files/handles/unique_handle.h"

#include <utility>

namespace Quillbay::Components::Files {

UniqueHandle::UniqueHandle(UniqueHandle&& other) noexcept
    : handle(std::exchange(other.handle, kInvalidNativeHandle)), origin(std::move(other.origin)) {}

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, kInvalidNativeHandle);
    origin = std::move(other.origin);
  }
  return *this;
}

}  // namespace Quillbay::Components::Files
