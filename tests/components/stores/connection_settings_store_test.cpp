#include "components/stores/connection_settings_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "components/stores/stored_file.h"
#include "components/stores/wide_path.h"
#include "network/base/app_data_folder.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

constexpr char kHeader[] = "QuillbayConnections 1\npaused=0\n";

std::string Entry(const std::string& utf8) { return "\"" + utf8 + "\"\n"; }

// `count` distinct entries in file form.
std::string Entries(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += Entry("Device " + std::to_string(i));
  return text;
}

TEST(ConnectionSettingsStoreTest, FileText) {
  ConnectionSettings settings;
  settings.paused = true;
  settings.entries = {L"Desk", L"Say \"hi\" \\ bye", L"Caf\u00E9 \U0001F600"};
  const std::optional<std::string> text = SerializeConnectionSettings(settings);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "QuillbayConnections 1\npaused=1\n\"Desk\"\n\"Say \\\"hi\\\" \\\\ bye\"\n"
            "\"Caf\xC3\xA9 \xF0\x9F\x98\x80\"\n");
  EXPECT_EQ(ParseConnectionSettings(*text), settings);
  EXPECT_EQ(SerializeConnectionSettings(ConnectionSettings{}), std::string(kHeader));
}

TEST(ConnectionSettingsStoreTest, ParseAcceptsAndRefuses) {
  const std::string header = kHeader;
  struct Case {
    std::string text;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {header, true, "no entries"},
      {"QuillbayConnections 1\npaused=1", true, "no line feed after the last line"},
      {header + "\"a\"", true, "entry without a final line feed"},
      {header + "\"a\" \t\n", true, "white space after the closing quote"},
      {header + "\"a\\b\"\n", true, "a backslash escapes any byte"},
      {"", false, "empty file"},
      {"QuillbayConnections 1\n", false, "no paused line"},
      {"QuillbayConnections 2\npaused=0\n", false, "other version"},
      {"QuillbayConnections 1 \npaused=0\n", false, "trailing space in the header"},
      {"QuillbayConnections 1\r\npaused=0\r\n", false, "carriage returns"},
      {"\xEF\xBB\xBFQuillbayConnections 1\npaused=0\n", false, "byte-order mark"},
      {"QuillbayConnections 1\npaused=2\n", false, "paused=2"},
      {"QuillbayConnections 1\npaused=\n", false, "paused without a value"},
      {header + "\"a\"\n\n", false, "trailing blank line"},
      {header + "\n\"a\"\n", false, "blank line before an entry"},
      {header + "a\n", false, "unquoted entry"},
      {header + " \"a\"\n", false, "space before the quote"},
      {header + "\"a\"x\n", false, "text after the closing quote"},
      {header + "\"a\"\r\n", false, "carriage return after the closing quote"},
      {header + "\"a\n", false, "quote never closed"},
      {header + "\"a\\\"\n", false, "escaped closing quote"},
      {header + "\"\"\n", false, "empty entry"},
      {header + "\"a\rb\"\n", false, "carriage return in an entry"},
      {header + Entry(std::string("a\0b", 3)), false, "NUL in an entry"},
      {header + Entry("\xC3"), false, "entry is not UTF-8"},
      {header + Entry("\xED\xA0\x80"), false, "entry is an encoded surrogate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseConnectionSettings(c.text).has_value(), c.ok);
  }
}

TEST(ConnectionSettingsStoreTest, EntryCountLimit) {
  const std::string header = kHeader;
  const std::optional<ConnectionSettings> full = ParseConnectionSettings(header + Entries(128));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->entries.size(), 128u);
  EXPECT_FALSE(ParseConnectionSettings(header + Entries(129)));
  EXPECT_FALSE(ParseConnectionSettings(header + Entries(128) + Entry("Device 0")))
      << "with 128 kept, even a duplicate line fails";

  const std::optional<ConnectionSettings> withDuplicate =
      ParseConnectionSettings(header + Entry("Device 0") + Entries(128));
  ASSERT_TRUE(withDuplicate) << "a duplicate met earlier is skipped and does not count";
  EXPECT_EQ(withDuplicate->entries.size(), 128u);
  EXPECT_EQ(withDuplicate->entries.front(), L"Device 0");

  ConnectionSettings settings;
  for (int i = 0; i < 128; ++i) settings.entries.push_back(L"D" + std::to_wstring(i));
  EXPECT_TRUE(SerializeConnectionSettings(settings));
  settings.entries.push_back(L"one more");
  EXPECT_FALSE(SerializeConnectionSettings(settings));
}

TEST(ConnectionSettingsStoreTest, EntryLengthLimits) {
  const std::wstring euro(1, static_cast<wchar_t>(0x20AC));  // 1 UTF-16 unit, 3 UTF-8 bytes.
  std::wstring astral;  // One character, 2 UTF-16 units, 4 UTF-8 bytes.
  if constexpr (sizeof(wchar_t) == 2) {
    astral = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  } else {
    astral = std::wstring(1, static_cast<wchar_t>(0x1F600));
  }
  std::wstring astralAtLimit;
  for (int i = 0; i < 1024; ++i) astralAtLimit += astral;  // 2048 units, 4096 bytes.
  std::wstring astralOver = astralAtLimit + L"a";

  struct Case {
    std::wstring entry;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {std::wstring(4095, L'a'), true, "4095 units"},
      {std::wstring(4096, L'a'), true, "4096 units and bytes"},
      {std::wstring(4097, L'a'), false, "4097 units"},
      {std::wstring(1365, euro[0]) + L"a", true, "4096 UTF-8 bytes"},
      {std::wstring(1365, euro[0]) + L"ab", false, "4097 UTF-8 bytes"},
      {std::wstring(4096, euro[0]), false, "4096 units needing 12288 bytes"},
      {astralAtLimit, true, "surrogate pairs count as two units"},
      {astralOver, false, "4097 UTF-8 bytes from surrogate pairs"},
      {L"", false, "empty"},
      {L"a\rb", false, "carriage return"},
      {L"a\nb", false, "line feed"},
      {std::wstring(L"a\0b", 3), false, "NUL"},
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800), false, "lone surrogate"},
  };
  const std::string header = kHeader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidEntry(c.entry), c.valid);
    const std::optional<std::string> text = SerializeConnectionSettings({{c.entry}, false});
    EXPECT_EQ(text.has_value(), c.valid) << "exactly the entries the rule accepts can be saved";
    if (text) {
      EXPECT_EQ(ParseConnectionSettings(*text), (ConnectionSettings{{c.entry}, false}));
    }
  }
  // The same limits hold when the file is read.
  EXPECT_TRUE(ParseConnectionSettings(header + Entry(std::string(4096, 'a'))));
  EXPECT_FALSE(ParseConnectionSettings(header + Entry(std::string(4097, 'a'))));
  std::string euros;
  for (int i = 0; i < 1366; ++i) euros += "\xE2\x82\xAC";  // 1366 units, 4098 bytes.
  EXPECT_FALSE(ParseConnectionSettings(header + Entry(euros)));
}

class ConnectionSettingsFileTest : public testing::Test {
 protected:
  // A folder name beyond ASCII, as a user profile path often has.
  std::filesystem::path Path() const {
    return folder / PathFromWide(L"Caf\u00E9 \u00FC") / "connections.conf";
  }
  ConnectionSettingsStore Store() const { return ConnectionSettingsStore(WideFromPath(Path())); }

  Testing::TempFolder folder;
};

TEST_F(ConnectionSettingsFileTest, MissingFileLoadsEmptyAndUnpaused) {
  ConnectionSettings out{{L"stale"}, true};
  ASSERT_TRUE(Store().Load(out));
  EXPECT_EQ(out, ConnectionSettings{});
}

TEST_F(ConnectionSettingsFileTest, SaveThenLoadInAnotherStore) {
  const ConnectionSettings saved{{L"Desk", L"Laptop \"2\""}, true};
  ASSERT_TRUE(Store().Save(saved));
  EXPECT_EQ(Testing::ReadWholeFile(Path()), *SerializeConnectionSettings(saved));
  ConnectionSettings loaded;
  ASSERT_TRUE(ConnectionSettingsStore(WideFromPath(Path())).Load(loaded));
  EXPECT_EQ(loaded, saved);
}

TEST_F(ConnectionSettingsFileTest, RefusedFilesLeaveTheRecordUntouched) {
  const std::string good = *SerializeConnectionSettings({{L"Desk", L"Laptop"}, false});
  const std::string tooLarge =
      std::string(kHeader) + "\"" + std::string(kMaxConnectionSettingsFileBytes, 'a') + "\"\n";
  const std::string cases[] = {
      good.substr(0, good.size() - 4),  // Cut inside the last entry.
      good.substr(0, 10),               // Cut inside the header.
      "",
      tooLarge,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(ReplaceStoredFile(Path(), text));
    ConnectionSettings out{{L"mine"}, true};
    EXPECT_FALSE(Store().Load(out));
    EXPECT_EQ(out, (ConnectionSettings{{L"mine"}, true}));
  }
}

TEST_F(ConnectionSettingsFileTest, FileSizeLimit) {
  // Pad a valid file with white space after its last entry to an exact size.
  const auto sized = [](std::size_t size) {
    std::string text = std::string(kHeader) + "\"a\"";
    text += std::string(size - text.size() - 1, ' ');
    return text + "\n";
  };
  ConnectionSettings out;
  ASSERT_TRUE(ReplaceStoredFile(Path(), sized(kMaxConnectionSettingsFileBytes)));
  EXPECT_TRUE(Store().Load(out));
  EXPECT_EQ(out.entries, std::vector<std::wstring>{L"a"});
  ASSERT_TRUE(ReplaceStoredFile(Path(), sized(kMaxConnectionSettingsFileBytes + 1)));
  EXPECT_FALSE(Store().Load(out));
}

TEST_F(ConnectionSettingsFileTest, RefusedSaveKeepsThePreviousFile) {
  const ConnectionSettings first{{L"Desk"}, false};
  ASSERT_TRUE(Store().Save(first));
  const std::string before = Testing::ReadWholeFile(Path());

  // A name from a peer with a line feed in it: saving it would break the file's lines.
  EXPECT_FALSE(Store().Save({{L"Desk", L"evil\nname"}, true}));
  ConnectionSettings tooMany;
  for (int i = 0; i < 129; ++i) tooMany.entries.push_back(L"D" + std::to_wstring(i));
  EXPECT_FALSE(Store().Save(tooMany));

  EXPECT_EQ(Testing::ReadWholeFile(Path()), before);
  ConnectionSettings loaded;
  ASSERT_TRUE(Store().Load(loaded));
  EXPECT_EQ(loaded, first);
}

TEST(ConnectionSettingsStoreDefaultTest, EmptyPathMeansTheProgramFolder) {
  const std::optional<std::filesystem::path> folder = ProgramDataFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(ConnectionSettingsStore(L"").Path(), WideFromPath(*folder / "connections.conf"));
}

TEST_F(ConnectionSettingsFileTest, UnusablePaths) {
  std::filesystem::create_directories(Path());  // A folder where the file should be.
  ConnectionSettings out;
  EXPECT_FALSE(Store().Load(out));
  EXPECT_FALSE(Store().Save(ConnectionSettings{}));
}

}  // namespace
}  // namespace Quillbay::Components
