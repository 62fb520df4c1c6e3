/*
 * Checks where the logger puts its file. It tries LOGDIR, or the default folder if that is unset
 * or empty, then .zel under the home folder, then TMPDIR or /tmp, and at last the console. Each
 * case prepares a temporary folder and a fake environment, builds a logger, writes one line and
 * looks for it in the expected place. Further tests cover file modes and appending.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "test_env.h"
#include "vitalprobe/log/logger.h"

namespace vitalprobe::log {
namespace {

using vplog_test::FakeEnv;
using vplog_test::ReadFile;
using vplog_test::TempDir;
using vplog_test::WriteFile;

// Something that no log file can be made in: a folder below a plain file.
std::string Unopenable(const TempDir& dir) {
  // Making a folder below a plain file fails with ENOTDIR even for root, whereas permission bits
  // would not stop a test run as root.
  WriteFile(dir / "plain", "x");
  return dir / "plain/logs";
}

struct LocationCase {
  const char* name;
  std::function<void(const TempDir&, FakeEnv&)> setup;
  std::string want;  // below the temporary folder; empty: the console
  // When false, the home and temporary folders are not tried, and the console follows at once.
  bool fallbacks = true;
};

TEST(LocationTest, PicksTheFirstOpenableLocation) {
  const std::vector<LocationCase> cases = {
      {"default folder", [](const TempDir&, FakeEnv&) {}, "var/log/vitalprobe.log"},
      {"empty LOGDIR keeps the default", [](const TempDir&, FakeEnv& env) { env.vars["LOGDIR"] = ""; },
       "var/log/vitalprobe.log"},
      {"LOGDIR made with its parents",
       [](const TempDir& dir, FakeEnv& env) { env.vars["LOGDIR"] = dir / "srv/logs"; },
       "srv/logs/vitalprobe.log"},
      {"default not writable: home",
       [](const TempDir& dir, FakeEnv& env) {
         // A plain file named var keeps var/log from being made, which rules out the default
         // folder.
         WriteFile(dir / "var", "not a folder");
         env.home = dir / "home";
       },
       "home/.zel/vitalprobe.log"},
      {"LOGDIR not writable: home",
       [](const TempDir& dir, FakeEnv& env) {
         env.vars["LOGDIR"] = Unopenable(dir);
         env.home = dir / "home";
       },
       "home/.zel/vitalprobe.log"},
      {"no home: TMPDIR",
       [](const TempDir& dir, FakeEnv& env) {
         env.vars["LOGDIR"] = Unopenable(dir);
         env.vars["TMPDIR"] = dir / "t";
       },
       "t/vitalprobe.log"},
      {"home not writable, empty TMPDIR: /tmp",
       [](const TempDir& dir, FakeEnv& env) {
         env.vars["LOGDIR"] = Unopenable(dir);
         // Unopenable has just written this plain file, so .zel cannot be made below it either.
         env.home = dir / "plain";
         env.vars["TMPDIR"] = "";
       },
       "tmp/vitalprobe.log"},
      {"symlinked log file is not followed",
       [](const TempDir& dir, FakeEnv& env) {
         ::mkdir((dir / "logs").c_str(), 0755);
         // Created empty, so that a single byte written through the link shows up in the check at
         // the end of the loop.
         WriteFile(dir / "victim", "");
         ::symlink((dir / "victim").c_str(), (dir / "logs/vitalprobe.log").c_str());
         env.vars["LOGDIR"] = dir / "logs";
         env.home = dir / "home";
       },
       "home/.zel/vitalprobe.log"},
      {"FIFO at the log path",
       [](const TempDir& dir, FakeEnv& env) {
         ::mkdir((dir / "logs").c_str(), 0755);
         ::mkfifo((dir / "logs/vitalprobe.log").c_str(), 0644);
         // Opening a FIFO for writing can block until a reader comes, so a logger that waited here
         // would hang the test.
         env.vars["LOGDIR"] = dir / "logs";
         env.home = dir / "home";
       },
       "home/.zel/vitalprobe.log"},
      {"nothing openable: console",
       [](const TempDir& dir, FakeEnv& env) {
         env.vars["LOGDIR"] = Unopenable(dir);
         env.home = dir / "plain";
         env.vars["TMPDIR"] = dir / "plain";
       },
       ""},
      {"fallbacks off: console",
       [](const TempDir& dir, FakeEnv& env) {
         env.vars["LOGDIR"] = Unopenable(dir);
         env.home = dir / "home";
       },
       "", false},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeEnv env(dir.path());
    // Must run before the logger is built, because the path is already settled when the
    // constructor returns.
    c.setup(dir, env);
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    {
      // The inner scope ends the logger before its file is read and the console stream is closed.
      Settings settings;
      settings.fallbacks = c.fallbacks;
      EnhancedLogger logger(settings, env, console);
      EXPECT_EQ(logger.path(), c.want.empty() ? "" : dir / c.want);
      logger.Log(Level::kInfo, "placed", {}, {});
    }
    std::string written = c.want.empty() ? "" : ReadFile(dir / c.want);
    std::rewind(console);
    std::string on_console(4096, '\0');
    on_console.resize(std::fread(on_console.data(), 1, on_console.size(), console));
    std::fclose(console);
    EXPECT_NE((c.want.empty() ? on_console : written).find("msg=placed"), std::string::npos);
    if (!c.want.empty()) {
      EXPECT_EQ(on_console, "");
    }
    // Only the symlink case creates this file; elsewhere the open fails and the check is skipped.
    if (std::FILE* victim = std::fopen((dir / "victim").c_str(), "r")) {
      EXPECT_EQ(std::fgetc(victim), EOF) << "the link's target was written";
      std::fclose(victim);
    }
  }
}

TEST(LocationTest, CreatesFilesNotWritableByOthers) {
  TempDir dir;
  FakeEnv env(dir.path());
  // With the mask cleared, the modes seen are the ones the logger asked for. Under a usual mask of
  // 022, a request for 0666 would also end as 0644 and pass unnoticed.
  mode_t old_mask = ::umask(0);
  { EnhancedLogger logger(Settings{}, env, nullptr); }
  ::umask(old_mask);
  struct stat file {}, folder {};
  ASSERT_EQ(::stat((dir / "var/log/vitalprobe.log").c_str(), &file), 0);
  ASSERT_EQ(::stat((dir / "var/log").c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0644u);
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
}

TEST(LocationTest, AppendsToTheExistingFile) {
  TempDir dir;
  FakeEnv env(dir.path());
  ::mkdir((dir / "var").c_str(), 0755);
  ::mkdir((dir / "var/log").c_str(), 0755);
  WriteFile(dir / "var/log/vitalprobe.log", "earlier run\n");
  {
    EnhancedLogger logger(Settings{}, env, nullptr);
    logger.Log(Level::kInfo, "this run", {}, {});
  }
  std::string text = ReadFile(dir / "var/log/vitalprobe.log");
  // Searching backwards from position 0 can match only at the start, so this tests that the old
  // text is still the prefix.
  EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(text.find("msg=\"this run\""), std::string::npos);
}

}  // namespace
}  // namespace vitalprobe::log
