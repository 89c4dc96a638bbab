// What the linker and the resource compiler put into the programs: subsystem version 6.0, the
// BCrypt functions imported from bcrypt.dll (mingw-w64's libncrypt.a would import them from
// ncrypt.dll), and the peer console's own manifest. This test program is linked as the
// programs are; quillbay-peer.exe lies beside it.
#include <windows.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/ui/support/program_folder_win.h"

namespace Quillbay::UI {
namespace {

using Testing::ProgramFolder;

// The optional header of the PE file at `path`, read from its bytes.
std::optional<IMAGE_OPTIONAL_HEADER64> OptionalHeader(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  if (!file.read(reinterpret_cast<char*>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
    return std::nullopt;
  }
  IMAGE_NT_HEADERS64 nt{};
  file.seekg(dos.e_lfanew);
  if (!file.read(reinterpret_cast<char*>(&nt), sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE) {
    return std::nullopt;
  }
  return nt.OptionalHeader;
}

TEST(ProgramImageTest, TheProgramsAskForSubsystemVersionSix) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  for (const std::filesystem::path& program :
       {std::filesystem::path(self), ProgramFolder() / L"quillbay-peer.exe"}) {
    SCOPED_TRACE(program.filename().string());
    const std::optional<IMAGE_OPTIONAL_HEADER64> header = OptionalHeader(program);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->MajorSubsystemVersion, 6);
    EXPECT_EQ(header->MinorSubsystemVersion, 0);
  }
}

// The names this program imports, by DLL (lower case).
std::map<std::string, std::set<std::string>> Imports() {
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::map<std::string, std::set<std::string>> imports;
  for (const auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       entry->Name != 0; ++entry) {
    std::string dll = reinterpret_cast<const char*>(base + entry->Name);
    for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const DWORD names =
        entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
    for (const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + names);
         thunk->u1.AddressOfData != 0; ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
      imports[dll].insert(reinterpret_cast<const char*>(byName->Name));
    }
  }
  return imports;
}

TEST(ProgramImageTest, BCryptIsImportedFromBcryptDll) {
  const std::map<std::string, std::set<std::string>> imports = Imports();
  ASSERT_TRUE(imports.count("bcrypt.dll")) << "no import from bcrypt.dll";
  for (const char* function : {"BCryptGenRandom", "BCryptCreateHash", "BCryptFinishHash"}) {
    SCOPED_TRACE(function);
    EXPECT_TRUE(imports.at("bcrypt.dll").count(function));
  }
  for (const auto& [dll, functions] : imports) {
    if (dll == "bcrypt.dll") continue;
    for (const std::string& function : functions) {
      EXPECT_NE(function.rfind("BCrypt", 0), 0u) << function << " from " << dll;
    }
  }
}

TEST(PeerConsoleImageTest, TheConsoleHasAManifestForLongPathsUtf8AndWindowsTen) {
  const HMODULE console = LoadLibraryExW((ProgramFolder() / L"quillbay-peer.exe").c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(console, nullptr) << GetLastError();
  const HRSRC found = FindResourceW(console, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const auto* data = static_cast<const char*>(LockResource(LoadResource(console, found)));
  const std::string manifest(data, SizeofResource(console, found));
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                          "WindowsSettings\">UTF-8</activeCodePage>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
  FreeLibrary(console);
}

// wmain: an argument beyond the ANSI code page reaches the console whole, here named back in
// the error for an unknown option (UTF-8 on standard error). Through main it arrived as "?".
TEST(PeerConsoleImageTest, ArgumentsBeyondTheAnsiCodePageArriveWhole) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring command = L"\"" + (ProgramFolder() / L"quillbay-peer.exe").wstring() +
                         L"\" --d\u00F8ta-\u03A9-\u65E5\u672C x";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process))
      << GetLastError();
  CloseHandle(writeEnd);
  std::string output;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    output.append(buffer, read);
  }
  CloseHandle(readEnd);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 2u) << "a bad command line";
  EXPECT_NE(output.find("unknown option --d\xC3\xB8ta-\xCE\xA9-\xE6\x97\xA5\xE6\x9C\xAC"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace Quillbay::UI
