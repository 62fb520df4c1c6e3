/*
 * Tests the cached exporter endpoint from its JSON text up to the file that holds it. The first
 * tests encode, decode and check entries in memory; the later ones work on a real file below the
 * test host's folder, placed there by Plant or writeToCache. They then compare the returned
 * result, the state of the file and the host's log, since failures must show up in both result and
 * log.
 */
#include "vitalprobe/discovery/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_host.h"
#include "vitalprobe/discovery/paths.h"

namespace vitalprobe::discovery {
namespace {

using std::chrono::system_clock;
using ::testing::HasSubstr;
using vpnet_test::HostTest;

// Builds a time from Unix seconds and extra nanoseconds. The cast cuts the sum to the tick of the
// system clock, which may be coarser than a nanosecond, so the tests use values of whole
// microseconds.
system_clock::time_point At(long long seconds, long long nanos = 0) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(CacheFormatTest, EncodeIsCompactWithKeysInOrder) {
  // The 345000000 nanoseconds are written as .345, without trailing zeros.
  EXPECT_EQ(EncodeUrlCache({At(1741083072, 345000000), "http://10.0.0.5:5000"}),
            R"({"timestamp":"2025-03-04T10:11:12.345Z","url":"http://10.0.0.5:5000"})");
}

TEST(CacheFormatTest, Decode) {
  // Keys match in any case, unknown keys are skipped, and a missing or null url gives an empty
  // one. A wrong type, a malformed time or text after the object fails the entry as a whole. An
  // empty url still decodes; judging the URL is left to CheckCachedURL.
  struct Case {
    const char* text;
    bool ok;
    const char* url;
  } cases[] = {
      {R"({"timestamp":"2024-03-04T10:11:12Z","url":"http://10.0.0.5:5000"})", true, "http://10.0.0.5:5000"},
      {R"({"TimeStamp":"2024-03-04T10:11:12Z","URL":"http://a:1","extra":[1,2]})", true, "http://a:1"},
      {R"({"url":"http://a:1","Url":"http://b:2"})", true, "http://b:2"},  // the last one wins
      {R"({"timestamp":"2024-03-04T10:11:12Z"})", true, ""},
      {R"({"url":""})", true, ""},
      {R"({"url":null,"timestamp":null})", true, ""},
      {"null", true, ""},
      {"not json", false, ""},
      {"", false, ""},
      {"[]", false, ""},
      {R"({"url":5})", false, ""},
      {R"({"timestamp":"last tuesday","url":"http://a:1"})", false, ""},
      {R"({"timestamp":1700000000,"url":"http://a:1"})", false, ""},
      {R"({"url":"http://a:1"} trailing)", false, ""},
  };
  for (const Case& c : cases) {
    Result<UrlCache> cache = DecodeUrlCache(c.text);
    ASSERT_EQ(cache.ok(), c.ok) << c.text;
    // A failed result holds no entry to look into.
    if (c.ok) {
      EXPECT_EQ(cache->URL, c.url) << c.text;
    }
  }
}

TEST(CacheFormatTest, CheckCachedURL) {
  // To be usable, a URL needs the scheme that fits the tls flag and an explicit port, and may
  // carry neither a path nor a user name.
  struct Case {
    const char* url;
    bool tls;
    bool usable;
  } cases[] = {
      {"http://10.0.0.5:5000", false, true},
      {"https://10.0.0.5:5000", true, true},
      {"http://[fd00::5]:5000", false, true},
      {"https://10.0.0.5:5000", false, false},  // a scheme that disagrees is a miss
      {"http://10.0.0.5:5000", true, false},
      {"http://10.0.0.5:5000/gpumetrics", false, false},
      {"http://attacker@10.0.0.5:5000", false, false},
      {"file:///etc/passwd", false, false},
      {"http://10.0.0.5", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckCachedURL(c.url, c.tls).ok(), c.usable) << c.url << " tls=" << c.tls;
  }
}

// Works on the cache file of the test host, at the same path that CachePath gives the code under
// test.
class CacheFileTest : public HostTest {
 protected:
  std::string path() { return CachePath(host()); }
  void Plant(const std::string& content, mode_t mode = 0644) {
    host().Write(kEndpointCacheFile, content);
    // The mode is set separately because the umask can remove bits from the mode a file is created
    // with, and the group-writable rows need theirs exactly.
    ASSERT_EQ(::chmod(path().c_str(), mode), 0);
  }
};

TEST_F(CacheFileTest, WrittenAtomicallyAndReadBack) {
  ::umask(022);
  // 5000 nanoseconds are five microseconds, hence the .000005 in the expected text.
  ASSERT_TRUE(writeToCache(path(), At(1741083072, 5000), "http://10.0.0.5:5000").ok());
  EXPECT_EQ(vpnet_test::ReadFile(path()),
            R"({"timestamp":"2025-03-04T10:11:12.000005Z","url":"http://10.0.0.5:5000"})");
  struct stat st;
  // lstat reports on the path itself; stat would follow a symbolic link and hide it.
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The file must not be writable by group or others, or readFromCache would refuse what was just
  // written.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Rewriting replaces the whole file and leaves no temporary file behind.
  ASSERT_TRUE(writeToCache(path(), At(1741083073), "https://[fd00::5]:443").ok());
  Result<UrlCache> cache = readFromCache(path());
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_EQ(cache->URL, "https://[fd00::5]:443");
  EXPECT_EQ(cache->Timestamp, At(1741083073));
  // Counting the entries of the cache's folder shows that two writes leave just the one file under
  // its final name.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(host().Path("/tmp"))) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "exporter_endpoint_cache.txt");
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(CacheFileTest, WriteReplacesASymbolicLinkWithoutFollowingIt) {
  std::string target = host().Path("/victim");
  vpnet_test::WriteFile(target, "keep me");
  ASSERT_EQ(::symlink(target.c_str(), path().c_str()), 0);
  ASSERT_TRUE(writeToCache(path(), At(1741083072), "http://10.0.0.5:5000").ok());
  // A write through the link would have changed this file; instead the link itself gave way to a
  // regular file.
  EXPECT_EQ(vpnet_test::ReadFile(target), "keep me");
  struct stat st;
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(CacheFileTest, WriteFailureIsReturnedAndLogged) {
  // The folder does not exist, so no file can be created there.
  std::string missing = host().Path("/no/such/folder/cache.txt");
  Result<void> written = writeToCache(missing, At(1741083072), "http://10.0.0.5:5000");
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());
  EXPECT_THAT(host().LogText(), HasSubstr("unable to write to cache file " + missing + ". error:"));
}

// Reading applies no age limit: an entry from early 2024 comes back like a fresh one.
TEST_F(CacheFileTest, OldEntryIsStillRead) {
  Plant(R"({"timestamp":"2024-01-01T00:00:00Z","url":"http://10.0.0.5:5000"})");
  Result<UrlCache> cache = readFromCache(path());
  ASSERT_TRUE(cache.ok());
  EXPECT_EQ(cache->URL, "http://10.0.0.5:5000");
}

TEST_F(CacheFileTest, UnsafeFilesAreMisses) {
  // The content is valid in each row that uses it, so a refusal can only come from the state of
  // the file. This holds for the huge row too, as JSON allows leading spaces.
  const std::string good = R"({"timestamp":"2025-03-04T10:11:12Z","url":"http://10.0.0.5:5000"})";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"missing", [] {}, "No such file"},
      {"group-writable", [&] { Plant(good, 0664); }, "writable by group or others"},
      {"world-writable", [&] { Plant(good, 0646); }, "writable by group or others"},
      {"symbolic link",
       [&] {
         std::string target = host().Path("/elsewhere");
         vpnet_test::WriteFile(target, good);
         ASSERT_EQ(::symlink(target.c_str(), path().c_str()), 0);
       },
       "symbolic link"},
      {"folder", [&] { std::filesystem::create_directory(path()); }, "not a regular file"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path().c_str(), 0644), 0); }, "not a regular file"},
      {"huge", [&] { Plant(std::string(100000, ' ') + good); }, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use the same path, so what the previous row planted must be gone; otherwise making
    // the link, folder or fifo would fail.
    host().Reset();
    c.plant();
    // In the fifo row this call also has to return: an ordinary blocking open for reading would
    // wait for a writer that never comes.
    Result<UrlCache> cache = readFromCache(path());
    ASSERT_FALSE(cache.ok());
    EXPECT_THAT(cache.error(), HasSubstr(c.reason));
    EXPECT_THAT(host().LogText(), HasSubstr("unable to read cache file " + path() + ". error:"));
  }
}

TEST_F(CacheFileTest, FileOfAnotherUserIsAMiss) {
  // Changing a file's owner takes root rights, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  Plant(R"({"url":"http://10.0.0.5:5000"})");
  // Content and mode stay acceptable, which leaves the owner as the only ground for refusal.
  ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
  Result<UrlCache> cache = readFromCache(path());
  ASSERT_FALSE(cache.ok());
  EXPECT_THAT(cache.error(), HasSubstr("owned by another user"));
}

// The file itself passes the checks here, so the log names the decoding step, not the reading one.
TEST_F(CacheFileTest, MalformedContentIsLoggedAsUnmarshalError) {
  Plant("garbage");
  EXPECT_FALSE(readFromCache(path()).ok());
  EXPECT_THAT(host().LogText(), HasSubstr("unable to unmarshal cache data. error:"));
}

TEST_F(CacheFileTest, RemoveCache) {
  RemoveCache(host());  // missing: nothing happens
  // A missing file is the normal case and must not be logged as a failure.
  EXPECT_EQ(host().LogText(), "");
  Plant("{}");
  RemoveCache(host());
  EXPECT_FALSE(std::filesystem::exists(path()));
}

}  // namespace
}  // namespace vitalprobe::discovery
