/*
 * Checks platform::PrivateFolder: it must give the per-user folder zentavrix-<euid> below
 * TempFolder(), with a trailing slash and mode 0700 whatever the umask. It must close its own
 * folder if others can open it, and return an empty string when a link or another user's folder
 * stands at that path.
 */
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/system_root.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class PrivateFolderTest : public testsupport::SystemRootTest {
 protected:
  // The path the tests expect, built from the effective user id.
  fs::path Expected() const {
    return fs::path(platform::TempFolder()) / ("zentavrix-" + std::to_string(::geteuid()));
  }
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a symlink at the path is measured itself; 0 means the path
    // is missing.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }
};

TEST_F(PrivateFolderTest, IsCreatedOwnerOnlyBelowTheRootWhateverTheUmask) {
  // A umask of 0 takes no bits away, so the 0700 result comes from the mode the code requests or
  // sets.
  const mode_t previous = ::umask(0);
  const std::string folder = platform::PrivateFolder();
  ::umask(previous);
  EXPECT_EQ(folder, Expected().string() + "/");
  EXPECT_EQ(Mode(Expected()), 0700u);
}

TEST_F(PrivateFolderTest, AnOwnFolderOpenToOthersIsClosed) {
  fs::create_directories(Expected());
  fs::permissions(Expected(), fs::perms::all);
  EXPECT_EQ(platform::PrivateFolder(), Expected().string() + "/");
  EXPECT_EQ(Mode(Expected()), 0700u);
}

TEST_F(PrivateFolderTest, ALinkOrAnotherUsersFolderInItsPlaceIsRefused) {
  const fs::path elsewhere = m_root.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  fs::create_directories(Expected().parent_path());
  fs::create_directory_symlink(elsewhere, Expected());
  EXPECT_EQ(platform::PrivateFolder(), "");
  EXPECT_EQ(Mode(elsewhere), 0777u);  // not closed through the link either
  fs::remove(Expected());

  // This overload copies the attributes of elsewhere, so the new folder starts out 0777.
  fs::create_directory(Expected(), elsewhere);
  // Giving a folder away needs privileges; without them the second case is skipped.
  if (::chown(Expected().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user";
  EXPECT_EQ(platform::PrivateFolder(), "");
}

}  // namespace
