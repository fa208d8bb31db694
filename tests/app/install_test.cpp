// What `cmake --install` puts in place, and that the installed game starts from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "harness/harness.h"
#include "harness/run_binary.h"

namespace rd::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstallTest, TheInstallTreeHoldsTheGameItsAssetsAndItsDesktopEntryAndRuns) {
  TempDir root, data;
  const fs::path prefix = fs::path(root.path()) / "usr";
  RunResult install = RunProcess({"cmake", "--install", RINGDROP_BUILD_DIR, "--prefix", prefix.string()}, {});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  std::set<std::string> files;
  for (auto& e : fs::recursive_directory_iterator(prefix))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), prefix).string());
  for (const char* want :
       {"bin/ringdrop", "share/ringdrop/assets/scenes/Main.json", "share/ringdrop/assets/materials.json",
        "share/applications/ringdrop.desktop", "share/icons/hicolor/48x48/apps/ringdrop.png",
        "share/icons/hicolor/256x256/apps/ringdrop.png", "share/man/man6/ringdrop.6.gz", "share/doc/ringdrop/copyright",
        "share/doc/ringdrop/changelog.gz", "share/doc/ringdrop/CHANGELOG.md"})
    EXPECT_TRUE(files.count(want)) << want;
  // Nothing of the build itself: no libraries, headers, tests or benchmarks.
  for (const std::string& f : files) {
    EXPECT_FALSE(f.ends_with(".a") || f.ends_with(".h") || f.rfind("include/", 0) == 0) << f;
    EXPECT_EQ(f.find("test"), std::string::npos) << f;
    EXPECT_EQ(f.find("bench"), std::string::npos) << f;
  }
  EXPECT_EQ(fs::status(prefix / "bin/ringdrop").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  const std::string entry = Read(prefix / "share/applications/ringdrop.desktop");
  for (const char* line : {"\nExec=ringdrop\n", "\nIcon=ringdrop\n", "\nType=Application\n", "\nCategories=Game;"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  EXPECT_EQ(Read(prefix / "share/icons/hicolor/48x48/apps/ringdrop.png").substr(1, 3), "PNG");

  // Nothing points back into the build or source tree: the installed binary, moved with its
  // share folder, finds its assets and plays.
  const fs::path moved = fs::path(root.path()) / "elsewhere";
  fs::rename(prefix, moved);
  RunResult run = RunProcess(
      {(moved / "bin/ringdrop").string(), "--headless", "--autoplay", "--levels", "1", "--data-dir", data.path()},
      {"RINGDROP_ASSETS="});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace rd::test
