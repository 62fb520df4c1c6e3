// Bounded whole-file reads and the link and blocking policies of their opens.
#include "sys/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace sys {
namespace {

// SetUp makes a fresh folder for each test and TearDown removes it with its content, so no test
// sees another's files.
class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/sys_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    EXPECT_TRUE(fd.valid() && WriteAll(fd.get(), text));
    return path;
  }

  std::string dir_;
};

TEST_F(FileTest, ReadAllStopsAtTheBound) {
  std::string path = Write("f", std::string(20000, 'x'));
  struct {
    size_t limit;
    ReadStatus::Kind want;
  } cases[] = {{20000, ReadStatus::kOk}, {19999, ReadStatus::kTooLarge}, {0, ReadStatus::kTooLarge}};
  for (const auto& c : cases) {
    // Opened anew for each bound, since a read moves the descriptor's offset and the next case
    // must start at byte 0.
    UniqueFd fd = OpenForReading(path, Links::kNoFollow, Opening::kNonBlocking);
    ASSERT_TRUE(fd.valid());
    std::string content;
    EXPECT_EQ(ReadAll(fd.get(), c.limit, &content).kind, c.want) << c.limit;
    // Holds for the refused reads too: with a bound of 19999 the content may be partial but not
    // longer than that.
    EXPECT_LE(content.size(), c.limit);
    if (c.want == ReadStatus::kOk) {
      EXPECT_EQ(content, std::string(20000, 'x'));
    }
  }
}

TEST_F(FileTest, LinksAreFollowedOnlyWhenAsked) {
  std::string target = Write("target", "secret");
  std::string link = dir_ + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  UniqueFd followed = OpenForReading(link, Links::kFollow, Opening::kMayBlock);
  ASSERT_TRUE(followed.valid());
  std::string content;
  EXPECT_EQ(ReadAll(followed.get(), 100, &content).kind, ReadStatus::kOk);
  EXPECT_EQ(content, "secret");

  // Cleared so that the ELOOP below can only come from this open, which refuses a link as the last
  // part of the path.
  errno = 0;
  EXPECT_FALSE(OpenForReading(link, Links::kNoFollow, Opening::kMayBlock).valid());
  EXPECT_EQ(errno, ELOOP);

  std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(::symlink((dir_ + "/nothing").c_str(), dangling.c_str()), 0);
  // The link exists but its target does not, so the answer depends on which of the two is asked
  // about.
  EXPECT_FALSE(PathExists(dangling, Links::kFollow));
  EXPECT_TRUE(PathExists(dangling, Links::kNoFollow));
  EXPECT_FALSE(PathExists("", Links::kNoFollow));
}

TEST_F(FileTest, NonBlockingOpenOfAFifoDoesNotWait) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open of a FIFO for reading waits until a writer comes, which would hang the test
  // here.
  UniqueFd fd = OpenForReading(fifo, Links::kNoFollow, Opening::kNonBlocking);
  ASSERT_TRUE(fd.valid());
  std::string content;
  EXPECT_EQ(ReadAll(fd.get(), 100, &content).kind, ReadStatus::kOk);  // no writer: the end
  EXPECT_EQ(content, "");
}

}  // namespace
}  // namespace sys
