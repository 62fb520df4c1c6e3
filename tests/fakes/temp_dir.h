// A folder of its own below the temporary folder ($TMPDIR or /tmp), removed
// with everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace fake {

class TempDir {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  explicit TempDir(std::string_view prefix = "zel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace fake
