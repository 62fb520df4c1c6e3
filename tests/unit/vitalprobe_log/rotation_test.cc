/*
 * Drives a RotatingFile over real files in a temporary folder, with a clock the tests set, and
 * checks the folder by name and content. A write that would pass the limit first moves the current
 * file to a backup named by the time, then goes to a new file; compressing and pruning are done
 * before the write returns. BackupNames turns times into those names and back, which tells a
 * backup from other files. The stamps are local time, so the zone is fixed first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "test_env.h"
#include "vitalprobe/log/backups.h"
#include "vitalprobe/log/location.h"
#include "vitalprobe/log/rotating_file.h"

namespace vitalprobe::log {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;
using vplog_test::FakeEnv;
using vplog_test::ListNames;
using vplog_test::ReadFile;
using vplog_test::ReadGzip;
using vplog_test::ScopedTz;
using vplog_test::TempDir;
using vplog_test::WriteFile;

constexpr const char* kStamp = "2025-03-04T10-11-12.345";  // FakeEnv::DefaultNow() in UTC

std::string Backup(const std::string& stamp, bool gz = true) {
  return "vitalprobe-" + stamp + ".log" + (gz ? ".gz" : "");
}

class RotationTest : public ::testing::Test {
 protected:
  RotationTest() : env_(dir_.path()) {}

  std::unique_ptr<RotatingFile> Open(std::uint64_t max_bytes, BackupPolicy policy = {}) {
    sys::UniqueFd fd = OpenLogFile(Log());
    EXPECT_TRUE(fd.valid());
    return std::make_unique<RotatingFile>(Log(), std::move(fd), max_bytes, policy, env_);
  }
  std::string Log() const { return dir_ / "vitalprobe.log"; }
  std::string Stamp(TimePoint when) const {
    std::string path = BackupNames(Log()).PathAt(when);
    // Starts after the last slash so that a dash in the folder's name is not taken, then keeps the
    // 23 characters of a stamp such as 2025-03-04T10-11-12.345.
    return path.substr(path.find('-', path.rfind('/')) + 1, 23);
  }

  ScopedTz tz_{"UTC0"};
  // env_ is built from dir_.path(), so dir_ has to be declared before it.
  TempDir dir_;
  FakeEnv env_;
};

TEST_F(RotationTest, WriteThatWouldPassTheLimitMovesTheFileToACompressedBackup) {
  auto file = Open(100);
  const std::string first(50, 'a'), second(50, 'b'), third(10, 'c');
  ASSERT_TRUE(file->Write(first));
  ASSERT_TRUE(file->Write(second));  // exactly at the limit: no rotation
  EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"vitalprobe.log"});

  // 100 + 10 would pass the limit, so the full file is moved away first and the 10 bytes start a
  // new one.
  ASSERT_TRUE(file->Write(third));
  EXPECT_EQ(ListNames(dir_.path()),
            (std::vector<std::string>{Backup(kStamp), "vitalprobe.log"}));
  EXPECT_EQ(ReadGzip(dir_ / Backup(kStamp)), first + second);
  EXPECT_EQ(ReadFile(Log()), third);
}

TEST_F(RotationTest, RecordLargerThanTheLimitIsRefused) {
  auto file = Open(100);
  ASSERT_TRUE(file->Write("kept\n"));
  // 101 bytes would not fit even in an empty file, so the write fails and no rotation is made for
  // it.
  EXPECT_FALSE(file->Write(std::string(101, 'x')));
  EXPECT_EQ(ReadFile(Log()), "kept\n");
  EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"vitalprobe.log"});
}

TEST_F(RotationTest, KeepsTheThreeNewestBackups) {
  auto file = Open(10);
  for (int i = 0; i < 6; ++i) {
    // Each record is 8 bytes, so two pass the limit of 10 and every write after the first rotates:
    // five backups, of which those of i = 3, 4 and 5 stay. The clock moves on so that each has its
    // own stamp.
    env_.now = FakeEnv::DefaultNow() + seconds(i);
    ASSERT_TRUE(file->Write("record " + std::to_string(i)));
  }
  std::vector<std::string> want;
  for (int i = 3; i <= 5; ++i) want.push_back(Backup(Stamp(FakeEnv::DefaultNow() + seconds(i))));
  want.push_back("vitalprobe.log");
  ASSERT_EQ(ListNames(dir_.path()), want);
  // The backup made at rotation i holds record i - 1.
  for (int i = 3; i <= 5; ++i) {
    EXPECT_EQ(ReadGzip(dir_ / want[i - 3]), "record " + std::to_string(i - 1));
  }
  EXPECT_EQ(ReadFile(Log()), "record 5");
}

TEST_F(RotationTest, PrunesByAgeAndCompressesLeftovers) {
  const TimePoint now = FakeEnv::DefaultNow();
  // The default policy keeps seven days: 8 days and 7 days plus one second are removed, compressed
  // or not, while 6 days stays and is compressed.
  const std::string old_gz = Backup(Stamp(now - hours(8 * 24)));
  const std::string old_plain = Backup(Stamp(now - hours(7 * 24) - seconds(1)), false);
  const std::string recent = Backup(Stamp(now - hours(6 * 24)), false);
  for (const std::string& name : {old_gz, old_plain, recent}) WriteFile(dir_ / name, name);
  WriteFile(dir_ / "other.log", "x");
  WriteFile(dir_ / "vitalprobe-notatime.log", "x");

  auto file = Open(10);
  ASSERT_TRUE(file->Write("123456789"));
  ASSERT_TRUE(file->Write("next"));

  EXPECT_EQ(ListNames(dir_.path()),
            (std::vector<std::string>{"other.log", Backup(Stamp(now - hours(6 * 24))),
                                      Backup(kStamp), "vitalprobe-notatime.log",
                                      "vitalprobe.log"}));
  EXPECT_EQ(ReadGzip(dir_ / (recent + ".gz")), recent);
  EXPECT_EQ(ReadGzip(dir_ / Backup(kStamp)), "123456789");
}

TEST_F(RotationTest, NeverReplacesOrFollowsATakenBackupName) {
  const TimePoint now = FakeEnv::DefaultNow();
  // A stamp is taken when either its plain or its compressed name exists, even as a link. Those
  // ending in .345 and .346 are taken here, so the new backup gets .347.
  const std::string at0 = Backup(Stamp(now));
  const std::string at1 = Backup(Stamp(now + milliseconds(1)), false);
  const std::string at2 = Backup(Stamp(now + milliseconds(2)));
  WriteFile(dir_ / "victim", "victim");
  ASSERT_EQ(::symlink((dir_ / "victim").c_str(), (dir_ / at0).c_str()), 0);  // compressed name
  WriteFile(dir_ / at1, "earlier backup");                                     // plain name

  auto file = Open(10);
  ASSERT_TRUE(file->Write("123456789"));
  ASSERT_TRUE(file->Write("next"));

  EXPECT_EQ(ReadFile(dir_ / "victim"), "victim");
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / at0).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadGzip(dir_ / (at1 + ".gz")), "earlier backup");
  EXPECT_EQ(ReadGzip(dir_ / at2), "123456789");
  EXPECT_EQ(ReadFile(Log()), "next");
}

TEST_F(RotationTest, FollowsTheFileThatAnotherRunStarted) {
  auto file = Open(1000);
  ASSERT_TRUE(file->Write("before\n"));
  ASSERT_EQ(::rename(Log().c_str(), (dir_ / "moved").c_str()), 0);
  // With the path gone, the write has to start a new file there, since the old descriptor still
  // leads to the moved one. The limit of 1000 keeps rotation by size out of it.
  ASSERT_TRUE(file->Write("after\n"));
  EXPECT_EQ(ReadFile(dir_ / "moved"), "before\n");
  EXPECT_EQ(ReadFile(Log()), "after\n");
}

TEST(BackupNamesTest, NamesCarryTheLocalTimeAndReadBack) {
  const std::vector<std::pair<const char*, std::string>> zones = {
      {"UTC0", "/l/vitalprobe-2025-03-04T10-11-12.345.log"},
      {"<+0530>-5:30", "/l/vitalprobe-2025-03-04T15-41-12.345.log"},
  };
  for (const auto& [zone, want] : zones) {
    // Held for both directions, because TimeOf has to read the stamp in the zone that PathAt wrote
    // it in.
    ScopedTz tz(zone);
    BackupNames names("/l/vitalprobe.log");
    EXPECT_EQ(names.PathAt(FakeEnv::DefaultNow()), want) << zone;
    std::string file = want.substr(3);
    EXPECT_EQ(names.TimeOf(file), FakeEnv::DefaultNow()) << zone;
    EXPECT_EQ(names.TimeOf(file + ".gz"), FakeEnv::DefaultNow()) << zone;
  }
}

TEST(BackupNamesTest, OtherNamesAreNoBackups) {
  BackupNames names("/l/vitalprobe.log");
  // Near misses of the form, such as no milliseconds, a blank for the T or no dash after the
  // prefix. A name without a time is left alone by pruning, as vitalprobe-notatime.log is above.
  for (const char* name :
       {"vitalprobe.log", "vitalprobe.log.gz", "vitalprobe-2025-03-04T10-11-12.345.txt",
        "vitalprobe-2025-03-04T10-11-12.log", "vitalprobe-2025-03-04 10-11-12.345.log",
        "vitalprobe-2025-03-04T10-11-1x.345.log", "other-2025-03-04T10-11-12.345.log",
        "vitalprobe2025-03-04T10-11-12.345.log", "vitalprobe-2025-03-04T10-11-12.345.log.zip"}) {
    EXPECT_FALSE(names.TimeOf(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace vitalprobe::log
