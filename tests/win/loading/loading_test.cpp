// The Windows form as a program finds it: the DLL loads with LoadLibraryW once its processing
// library is on the search path, every native resolves by its JNI name, FreeLibrary unloads
// it, and its version resource names the product. The reader stand-ins export what their
// variant says.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win_support.h"

namespace {

using wintest::BinDir;
using wintest::ErrorText;
using wintest::Join;
using wintest::Library;

// The included file supplies the initialisers, so it has to hold comma-separated string literals
// and nothing else. The first test checks that there are 40.
const char* const kNatives[] = {
#include "exports_list.inc"
};

// The full path finds the module whatever the search path is, so the DLL directory set by the
// tests matters only for the module's import, qvmx.dll.
std::wstring ModulePath() { return Join(BinDir(), L"qvkovirel_jni.dll"); }

TEST(Loading, ModuleLoadsWithItsProcessingLibraryAndResolvesEveryNative) {
  // The DLL directory is a setting of the whole process, so each test that loads the module sets
  // it itself and does not depend on the order of the tests.
  ASSERT_TRUE(SetDllDirectoryW(BinDir().c_str()));
  Library module(ModulePath());
  ASSERT_TRUE(module) << ErrorText(module.error());
  // GetModuleHandleW finds only modules already loaded and adds no reference, so this check
  // neither loads the library nor keeps it loaded.
  EXPECT_NE(GetModuleHandleW(L"qvmx.dll"), nullptr) << "the processing library is imported by name";
  ASSERT_EQ(sizeof(kNatives) / sizeof(kNatives[0]), 40u);
  for (const char* name : kNatives) EXPECT_NE(module.Address(name), nullptr) << name;
}

TEST(Loading, WithoutTheProcessingLibraryOnTheSearchPathTheModuleDoesNotLoad) {
  // Null restores the default search order, undoing the directory another test may have set. The
  // module's own directory is not searched for its imports.
  ASSERT_TRUE(SetDllDirectoryW(nullptr));  // this program's directory has no qvmx.dll
  Library module(ModulePath());
  EXPECT_FALSE(module);
  // Windows gives this same code when an import is missing, even though the file named in the call
  // exists.
  EXPECT_EQ(module.error(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << ErrorText(module.error());
}

TEST(Loading, FreeLibraryUnloadsTheModuleAndItsImportEveryTime) {
  ASSERT_TRUE(SetDllDirectoryW(BinDir().c_str()));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      // The inner scope ends the life of this object before the handles are checked below. Rounds
      // after the first show that the module loads again after a full unload.
      Library module(ModulePath());
      ASSERT_TRUE(module) << ErrorText(module.error());
      EXPECT_EQ(GetModuleHandleW(L"qvkovirel_jni.dll"), module.handle());
    }
    EXPECT_EQ(GetModuleHandleW(L"qvkovirel_jni.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"qvmx.dll"), nullptr);
  }
}

// The 21 entry points the module resolves, and what each stand-in variant leaves out.
const char* const kReaderEntryPoints[] = {
    "qvfpdd_version",       "qvfpdd_init",          "qvfpdd_exit",
    "qvfpdd_query_devices", "qvfpdd_open",          "qvfpdd_open_ext",
    "qvfpdd_close",         "qvfpdd_get_device_status", "qvfpdd_get_device_capabilities",
    "qvfpdd_capture",       "qvfpdd_capture_async", "qvfpdd_cancel",
    "qvfpdd_start_stream",  "qvfpdd_stop_stream",   "qvfpdd_get_stream_image",
    "qvfpdd_reset",         "qvfpdd_calibrate",     "qvfpdd_led_config",
    "qvfpdd_led_ctrl",      "qvfpdd_set_parameter", "qvfpdd_get_parameter",
};

struct ReaderVariant {
  const wchar_t* dir;  // "" for the full library in bin
  std::vector<std::string> missing;
};

TEST(Loading, ReaderStandInsExportWhatTheirVariantSays) {
  const ReaderVariant variants[] = {
      {L"", {}},
      {L"no-led-ctrl", {"qvfpdd_led_ctrl"}},
      {L"no-several", {"qvfpdd_open", "qvfpdd_led_config", "qvfpdd_led_ctrl"}},
  };
  for (const ReaderVariant& v : variants) {
    // The variants share one file name, so the directory alone picks which is loaded. An empty dir
    // is recognised by its first character being the terminator.
    std::wstring dir = *v.dir ? wintest::VariantDir(v.dir) : BinDir();
    SCOPED_TRACE(wintest::Narrow(dir));
    Library reader(Join(dir, L"qvfpdd.dll"));
    ASSERT_TRUE(reader) << ErrorText(reader.error());
    for (const char* name : kReaderEntryPoints) {
      bool want_missing = false;
      for (const std::string& m : v.missing) want_missing |= m == name;
      // The comparison works both ways: a listed name that resolves fails, and so does an unlisted
      // one that does not. For no-several, 3 of the 21 must be absent and 18 present.
      EXPECT_EQ(reader.Address(name) == nullptr, want_missing) << name;
    }
  }
}

std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return L"<none>";
  return std::wstring(value);
}

TEST(VersionResource, CarriesTheProjectVersionAndTheProductNames) {
  std::wstring path = ModulePath();
  DWORD ignored = 0;
  // The version calls read the resource from the file, so this test needs neither the module
  // loaded nor qvmx.dll on the search path.
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << ErrorText();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data())) << ErrorText();

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The length is checked before any field is read through the pointer, which points into info and
  // is not freed separately.
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  // MAKELONG takes the low word first, so the minor number comes before the major. Version 2.5
  // would give 0x00020005.
  const DWORD ms = MAKELONG(QV_VERSION_MINOR, QV_VERSION_MAJOR);
  const DWORD ls = MAKELONG(QV_VERSION_TWEAK, QV_VERSION_PATCH);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  // The version strings are stored apart from the binary numbers checked above and could differ
  // from them, so both are compared with the build's macros.
  const std::wstring version = wintest::Widen(QV_VERSION);
  EXPECT_EQ(VersionString(info, L"CompanyName"), L"Quenvora");
  EXPECT_EQ(VersionString(info, L"ProductName"), L"Kovirel");
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"qvkovirel_jni.dll");
  EXPECT_EQ(VersionString(info, L"FileVersion"), version);
  EXPECT_EQ(VersionString(info, L"ProductVersion"), version);
  EXPECT_NE(VersionString(info, L"FileDescription"), L"<none>");
}

}  // namespace
