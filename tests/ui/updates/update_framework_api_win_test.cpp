// The update framework bound at run time: the DLL beside the program (the build's stand-in)
// gives all eight entry points, which work; a missing DLL, a file that is no DLL, and a DLL that
// lies only in the current folder give none, each with the log line that turns update checks
// off, and the program goes on.
#include <windows.h>

#include "ui/updates/update_framework_api_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/network/support/captured_log.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/program_folder_win.h"

namespace Quillbay::UI {
namespace {

using Testing::ProgramFolder;

TEST(UpdateFrameworkApiTest, TheDllBesideTheProgramGivesEveryEntryPoint) {
  const std::optional<UpdateFrameworkApi> api = LoadUpdateFrameworkApi();
  ASSERT_TRUE(api.has_value());
  for (const void* entry :
       {reinterpret_cast<const void*>(api->setAppDetails),
        reinterpret_cast<const void*>(api->setAppcastUrl),
        reinterpret_cast<const void*>(api->setEddsaPublicKey),
        reinterpret_cast<const void*>(api->setCanShutdownCallback),
        reinterpret_cast<const void*>(api->setShutdownRequestCallback),
        reinterpret_cast<const void*>(api->init), reinterpret_cast<const void*>(api->cleanup),
        reinterpret_cast<const void*>(api->checkUpdateWithUi)}) {
    EXPECT_NE(entry, nullptr);
  }
  // The stand-in checks the key as the framework does: 32 bytes of Base64 pass, others do not.
  EXPECT_EQ(api->setEddsaPublicKey("Zq7mW2pLx9Rt4VbN8cKd3HsYf6Ej1GuA5oTn0PiXw2M="), 1);
  EXPECT_NE(api->setEddsaPublicKey("not a key"), 1);
}

TEST(UpdateFrameworkApiTest, AMissingOrBrokenDllTurnsUpdatesOffWithALogLine) {
  // A file that is no DLL, beside the program where a broken framework would be.
  const std::wstring broken =
      L"QuillbayBrokenFramework-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  {
    std::ofstream out(ProgramFolder() / broken, std::ios::binary);
    out << "MZ but nothing a loader could map";
  }
  // A whole DLL, but only in the current folder, which is never searched.
  Testing::TempFolder elsewhere;
  const std::wstring planted = L"QuillbayPlantedFramework.dll";
  std::filesystem::copy_file(ProgramFolder() / kUpdateFrameworkDll, elsewhere.Path() / planted);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());

  struct Case {
    std::wstring dll;
    const char* why;
  };
  const Case cases[] = {
      {L"QuillbayNoSuchFramework.dll", "missing"},
      {broken, "no DLL"},
      {planted, "in the current folder only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Network::Testing::CapturedLog log;
    EXPECT_FALSE(LoadUpdateFrameworkApi(c.dll.c_str()).has_value());
    const std::string lines = log.Text();
    EXPECT_NE(
        lines.find("[App][WARN] update framework unavailable; update checks are off dll=\"" +
                   std::string(c.dll.begin(), c.dll.end()) + "\" reason=not-loaded winError="),
        std::string::npos)
        << lines;
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove(ProgramFolder() / broken);
}

}  // namespace
}  // namespace Quillbay::UI
