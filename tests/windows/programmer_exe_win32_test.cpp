// Programmer.exe as a file and as a process, without a target: its embedded
// manifest, its UTF-16 command line, and a run with pipes that never waits.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "child_process.hpp"
#include "cli/expected_console.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

using testing::BesideThisExecutable;
using testing::RunChild;

// The application manifest as Windows' loader finds it: resource 1 of type
// RT_MANIFEST in the executable.
std::string EmbeddedManifest(const std::string& executable) {
  const HMODULE module = LoadLibraryExW(Utf8ToWide(executable).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) text.assign(static_cast<const char*>(bytes), SizeofResource(module, resource));
  }
  FreeLibrary(module);
  return text;
}

TEST(ProgrammerExeManifest, AsksForNoElevationAndDeclaresItsSettings) {
  const std::string manifest = EmbeddedManifest(BesideThisExecutable("Programmer.exe"));
  ASSERT_FALSE(manifest.empty()) << "Programmer.exe carries no manifest";
  const char* const entries[] = {
      R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // Windows 10 and 11
      R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
      R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>)",
  };
  for (const char* entry : entries) EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
}

// An argument outside any ANSI code page comes back byte for byte as UTF-8
// in the option parser's message on standard error.
TEST(ProgrammerExeCommandLine, ArgumentsArriveAsUtf8) {
  const std::string flag = "\xd0\x9f\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0\xe5\x9b\xba\xc3\xbc";
  const std::string program = BesideThisExecutable("Programmer.exe");
  const auto run = RunChild(program, {"-" + flag}, {}, 30000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "flag provided but not defined: -" + flag + "\nUsage of " + program + ":\n" +
                         testing::kUsageEntries);
}

// With its output on pipes the run never waits for Enter nor prompts for it,
// not even without a package (a double-click's case in a window of its own).
TEST(ProgrammerExeCommandLine, WithPipesTheUsageNeitherPromptsNorWaits) {
  const auto run = RunChild(BesideThisExecutable("Programmer.exe"), {}, {}, 30000);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_EQ(run.out, testing::kUsageLines);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace programmer
