/*
 * Checks that one StoreLock at a time holds a station folder and that the refusal names the folder
 * and the holder. Each test works in a ScratchDir of its own and calls Take, which yields either a
 * lock or a refusal text. The lock lives as long as its object, so a test must keep the first one
 * alive while it tries for a second.
 */
#include "pages/store_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

TEST(StoreLock, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
  ScratchDir dir;
  std::optional<StoreLock> first = StoreLock::Take().lock;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(ReadBytes("zefr.dat.lock"), std::to_string(::getpid()) + "\n");
  // flock belongs to the open file, so even this process is a second taker.
  const StoreLockAttempt second = StoreLock::Take();
  EXPECT_FALSE(second.lock.has_value());
  EXPECT_EQ(second.refusal, "the station folder " + dir.path().string() +
                                " is in use by another zefr (process " +
                                std::to_string(::getpid()) + ")");
  first.reset();
  EXPECT_FALSE(fs::exists("zefr.dat.lock"));
  EXPECT_TRUE(StoreLock::Take().lock.has_value());
}

TEST(StoreLock, MovedLockIsHeldOnceAndLetGoOnce) {
  ScratchDir dir;
  StoreLock lock = std::move(*StoreLock::Take().lock);
  StoreLock moved = std::move(lock);
  // Still refused although `lock` has been moved from: the hold went over to `moved` whole, and
  // the assignment below brings it back.
  EXPECT_FALSE(StoreLock::Take().lock.has_value());
  lock = std::move(moved);
  EXPECT_FALSE(StoreLock::Take().lock.has_value());
  EXPECT_TRUE(fs::exists("zefr.dat.lock"));
}

TEST(StoreLock, AStaleLockFileOfAKilledEditorIsTakenOver) {
  ScratchDir dir;
  // The file exists but no process holds a flock on it, so neither its presence nor the number
  // inside may count as a holder.
  WriteBytes("zefr.dat.lock", "999999\n");
  StoreLockAttempt attempt = StoreLock::Take();
  ASSERT_TRUE(attempt.lock.has_value()) << attempt.refusal;
  EXPECT_EQ(ReadBytes("zefr.dat.lock"), std::to_string(::getpid()) + "\n");
}

TEST(StoreLock, LiesBesideTheFileALinkLeadsTo) {
  ScratchDir dir;
  fs::create_directory("shared");
  // The link's target does not exist yet; the lock's place and name must still come from the
  // target, so that folders linking to one store share one lock.
  fs::create_symlink("shared/pages.dat", "zefr.dat");
  std::optional<StoreLock> lock = StoreLock::Take().lock;
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(fs::exists("shared/pages.dat.lock"));
  const StoreLockAttempt second = StoreLock::Take();
  EXPECT_NE(second.refusal.find("the station folder " + (dir.path() / "shared").string() + " "),
            std::string::npos)
      << second.refusal;
}

TEST(StoreLock, ALockFileThatIsNoPlainFileIsNotUsed) {
  // Neither followed (it would truncate the file at its end) nor waited on.
  ScratchDir dir;
  WriteBytes("victim.txt", "keep");
  fs::create_symlink("victim.txt", "zefr.dat.lock");
  StoreLockAttempt link = StoreLock::Take();
  EXPECT_FALSE(link.lock.has_value());
  EXPECT_NE(link.refusal.find("cannot lock the station folder " + dir.path().string() +
                              ": zefr.dat.lock: "),
            std::string::npos)
      << link.refusal;
  EXPECT_EQ(ReadBytes("victim.txt"), "keep");
  fs::remove("zefr.dat.lock");
  // Opening a fifo for writing can block until a reader comes, so a Take that waited would hang
  // the test here.
  ASSERT_EQ(::mkfifo("zefr.dat.lock", 0600), 0);
  EXPECT_FALSE(StoreLock::Take().lock.has_value());
}

TEST(StoreLock, AReadOnlyFolderWithoutALockFileIsLockedItself) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Without write permission no lock file can be created. The lock must stay alive here for the
  // next Take to be refused.
  std::optional<StoreLock> lock = StoreLock::Take().lock;
  ASSERT_TRUE(lock.has_value());
  EXPECT_NE(StoreLock::Take().refusal.find("is in use by another zefr"), std::string::npos);
}

}  // namespace
}  // namespace zefr
