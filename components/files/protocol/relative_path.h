#pragma once
// The one rule for names and relative paths that come from a peer or are about to be sent to
// one (offers, manifests, sources), and the containment check for symbolic-link targets.
// Paths use "/" between components and are UTF-8.

#include <cstddef>
#include <optional>
#include <string>

namespace Quillbay::Components::Files {

inline constexpr std::size_t kMaxRelativePathBytes = 4096;
inline constexpr std::size_t kMaxRelativePathComponents = 128;
// The longest name one folder can hold: NTFS takes 255 UTF-16 units per component.
inline constexpr std::size_t kMaxComponentUtf16Units = 255;

// True when `path` is 1 to 4096 bytes of well-formed UTF-8, neither starts nor ends with "/",
// has at most 128 components, and every component is a name Windows stores as given: not
// empty, "." or "..", not ending in "." or a space, free of control characters and of
// \ : * ? " < > |, and not a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and
// LPT0-9 with the superscript digits 1-3 too, in any case and with any extension).
bool IsValidRelativePath(const std::string& path);

// True when every "/"-separated component of the well-formed UTF-8 `path` takes at most 255
// UTF-16 units, so that the file system can hold it under that name. Not a rule of the wire:
// a receiver refuses such a name before any data rather than fail its commit half-way.
bool ComponentsFitFileSystem(const std::string& path);

// The target of the link at `entryPath`, as a path from the transfer root; no value when the
// target is not a safe relative path or leaves the link's own top-level item (a top-level
// link may only point at itself).
std::optional<std::string> ResolveLinkTarget(const std::string& entryPath,
                                             const std::string& target);

}  // namespace Quillbay::Components::Files
