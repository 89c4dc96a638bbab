// The program's resources, linked into this test program as into QuillbayClipboard.exe.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app/executable_path.h"

namespace Quillbay::UI {
namespace {

TEST(ResourcesTest, BothTrayIconsLoadAtTheSmallIconSize) {
  for (const int id : {200, 201}) {
    SCOPED_TRACE(id);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(colour.bmBitsPixel, 32) << "with alpha";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(ResourcesTest, VersionBlockCarriesTheVersionText) {
  const std::wstring path = GetExecutablePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(6, 2)) << "2.6";
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(6, 2));

  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT units = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &units)) {
      return std::wstring();
    }
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"FileVersion"), L"2.6");
  EXPECT_EQ(text(L"ProductVersion"), L"2.6");
  EXPECT_EQ(text(L"ProductName"), L"Quillbay Clipboard");
  EXPECT_EQ(text(L"OriginalFilename"), L"QuillbayClipboard.exe");
}

TEST(ResourcesTest, ManifestDeclaresDpiAwarenessLongPathsAndCommonControlsSix) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(self, found)));
  const std::string manifest(data, SizeofResource(self, found));
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
  // Where the system allows paths past MAX_PATH, so do the program's own path calls.
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);

  // The loader acted on it: comctl32 comes from the side-by-side Common Controls 6 assembly,
  // not from the system folder's version 5.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring lower(path);
  for (wchar_t& c : lower) c = towlower(c);
  EXPECT_NE(lower.find(L"microsoft.windows.common-controls"), std::wstring::npos)
      << std::string(lower.begin(), lower.end());
}

}  // namespace
}  // namespace Quillbay::UI
