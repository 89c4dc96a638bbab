#pragma once
// What another program's copy does to the process's in-memory clipboard (the host build's
// system clipboard): a change made under a window of its own, told to every listening window.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/clipboard/memory_clipboard.h"

namespace Quillbay::Testing {

inline void CopyAsAnotherProgram(const std::string& formatName) {
  const std::shared_ptr<Components::MemoryClipboard> clipboard =
      Components::ProcessMemoryClipboard();
  int otherWindow = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(clipboard->Open(&otherWindow, error));
  ASSERT_TRUE(clipboard->Empty(error));
  std::unique_ptr<Components::ClipboardBlock> block = clipboard->PrepareBlock({'x', 0});
  EXPECT_TRUE(clipboard->SetData(clipboard->RegisterFormat(formatName), block, error));
  clipboard->Close();
}

}  // namespace Quillbay::Testing
