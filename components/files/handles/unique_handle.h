#pragma once
// The owned handle of the file-transfer code: a Windows HANDLE in the windows build, a file
// descriptor in the host build. The engine opens each file or folder once and works through
// its handle from then on, so closing a handle is also how a delete-on-close object leaves
// the disk. One owner at a time; not thread-safe.

#include <cstdint>
#include <memory>

namespace Quillbay::Components::Files {

// Wide enough for a HANDLE and for a descriptor. Both builds use -1 for "none":
// INVALID_HANDLE_VALUE is the pointer value -1.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kInvalidNativeHandle = -1;

// Host build only: the folder and name under which a descriptor with delete access was opened,
// so that delete-on-close and renames can reach the object by name (see host_files_posix.h).
// Never set in the windows build, where the handle itself carries that power.
struct HandleOrigin;
struct HandleOriginDeleter {
  void operator()(HandleOrigin* origin) const noexcept;
};
using HandleOriginPtr = std::unique_ptr<HandleOrigin, HandleOriginDeleter>;

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(NativeHandle handle, HandleOriginPtr origin = nullptr) noexcept
      : handle(handle), origin(std::move(origin)) {}
  ~UniqueHandle() { Close(); }
  // The other handle is left empty; assignment first closes what this one held.
  UniqueHandle(UniqueHandle&& other) noexcept;
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  // Closes a held handle and leaves this one empty; an object marked delete-on-close goes then.
  void Close() noexcept;

  bool IsOpen() const noexcept { return handle != kInvalidNativeHandle; }
  NativeHandle Get() const noexcept { return handle; }
  // Null unless the host build opened the object with delete access.
  HandleOrigin* Origin() const noexcept { return origin.get(); }

 private:
  NativeHandle handle = kInvalidNativeHandle;
  HandleOriginPtr origin;
};

// Marks the object of `handle`, which was opened with delete access, to be removed when the
// handle is closed. False when it cannot be (no delete access, a folder that is not empty, an
// object whose name now names something else on the host); LastFileSystemError() tells why.
bool MarkDeleteOnClose(UniqueHandle& handle);

}  // namespace Quillbay::Components::Files
