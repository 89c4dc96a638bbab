#pragma once
// What another program's copy does to the process's in-memory clipboard (the host build's
// system clipboard): a change made under a window of its own, told to every listening window.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/clipboard/memory_clipboard.h"

namespace Quillbay::Testing {

// `bytes` in `format`, alone on the clipboard.
inline void CopyAsAnotherProgram(Components::ClipboardFormat format,
                                 const std::vector<std::uint8_t>& bytes) {
  const std::shared_ptr<Components::MemoryClipboard> clipboard =
      Components::ProcessMemoryClipboard();
  int otherWindow = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(clipboard->Open(&otherWindow, error));
  ASSERT_TRUE(clipboard->Empty(error));
  std::unique_ptr<Components::ClipboardBlock> block = clipboard->PrepareBlock(bytes);
  EXPECT_TRUE(clipboard->SetData(format, block, error));
  clipboard->Close();
}

inline void CopyAsAnotherProgram(const std::string& formatName) {
  CopyAsAnotherProgram(Components::ProcessMemoryClipboard()->RegisterFormat(formatName), {'x', 0});
}

}  // namespace Quillbay::Testing
