#include "ui/console/console_paste.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::UI {
namespace {

namespace fs = std::filesystem;
using Testing::ReadWholeFile;
using Testing::TempFolder;

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file of `text` written `age` ago.
void WriteAged(const fs::path& path, const std::string& text, std::chrono::hours age) {
  Write(path, text);
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A tree as a user selects it: a file and a folder with a nested folder, an empty folder and
// an empty file, names beyond ASCII; pasted into a folder that already holds one of the names.
TEST(ConsolePaste, CopiesFilesAndFoldersWholeWithTheirTimesAndReplacesATakenName) {
  TempFolder source, target;
  const fs::path folder = source / fs::path(u8"d\u00e9p\u00f4t");
  fs::create_directories(folder / "inner" / "deeper");
  fs::create_directory(folder / "empty");
  WriteAged(source / "a.txt", "alpha", std::chrono::hours(48));
  WriteAged(folder / "inner" / "deeper" / fs::path(u8"\u6587.bin"), std::string(70000, 'x'),
            std::chrono::hours(5));
  WriteAged(folder / "zero", "", std::chrono::hours(7));
  // The folders keep the times of their last change, moments before the paste.
  Write(target / "a.txt", "an older a that is replaced");

  std::string error;
  ASSERT_TRUE(PasteFileList({source / "a.txt", folder}, target.Path(), error)) << error;

  const fs::path pasted = target / fs::path(u8"d\u00e9p\u00f4t");
  EXPECT_EQ(ReadWholeFile(target / "a.txt"), "alpha");
  EXPECT_EQ(ReadWholeFile(pasted / "inner" / "deeper" / fs::path(u8"\u6587.bin")),
            std::string(70000, 'x'));
  EXPECT_TRUE(fs::is_regular_file(pasted / "zero"));
  EXPECT_EQ(fs::file_size(pasted / "zero"), 0u);
  EXPECT_TRUE(fs::is_directory(pasted / "empty"));
  EXPECT_TRUE(fs::is_empty(pasted / "empty"));
  for (const fs::path& relative :
       {fs::path("a.txt"), fs::path(u8"d\u00e9p\u00f4t") / "zero",
        fs::path(u8"d\u00e9p\u00f4t") / "inner" / "deeper" / fs::path(u8"\u6587.bin"),
        fs::path(u8"d\u00e9p\u00f4t") / "inner"}) {
    SCOPED_TRACE(relative.string());
    EXPECT_EQ(fs::last_write_time(target / relative), fs::last_write_time(source / relative));
  }
  // Nothing but the pasted names: no passing copy stays behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(target.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 7u);
}

TEST(ConsolePaste, AMissingSourceOrFolderIsAnErrorAndWhatCameBeforeStays) {
  TempFolder source, target;
  Write(source / "first", "1");
  std::string error;
  EXPECT_FALSE(
      PasteFileList({source / "first", source / "gone", source / "first"}, target.Path(), error));
  EXPECT_NE(error.find("gone"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(target / "first"), "1");

  error.clear();
  EXPECT_FALSE(PasteFileList({source / "first"}, target / "no such folder", error));
  EXPECT_NE(error.find("no folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace Quillbay::UI
