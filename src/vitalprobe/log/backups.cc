#include "vitalprobe/log/backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "sys/file.h"
#include "vitalprobe/log/fd.h"
#include "vitalprobe/log/gzip.h"

namespace vitalprobe::log {

namespace {

constexpr std::string_view kGz = ".gz";
constexpr size_t kStampSize = 23;  // 2025-03-04T10-11-12.345
// Names tried when the backup names of one rotation time are taken.
constexpr int kNameTries = 1000;

// The caller must ensure that s holds pos + n characters; ParseStamp does so with its size test.
bool Digits(std::string_view s, size_t pos, size_t n, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

std::optional<TimePoint> ParseStamp(std::string_view s) {
  // The size is tested first, so the fixed positions can be indexed without reading past the end.
  if (s.size() != kStampSize || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != '-' ||
      s[16] != '-' || s[19] != '.') {
    return std::nullopt;
  }
  std::tm tm{};
  int ms = 0;
  if (!Digits(s, 0, 4, tm.tm_year) || !Digits(s, 5, 2, tm.tm_mon) ||
      !Digits(s, 8, 2, tm.tm_mday) || !Digits(s, 11, 2, tm.tm_hour) ||
      !Digits(s, 14, 2, tm.tm_min) || !Digits(s, 17, 2, tm.tm_sec) || !Digits(s, 20, 3, ms)) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0, so 2025-03 becomes 125 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // With -1, mktime works out itself whether daylight saving time applies.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

// Moves from to to unless to exists. Falls back to a hard link where the
// file system has no atomic no-replace rename.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel tests for the target and moves in one step, so a backup that appears meanwhile is
  // not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Only these two codes lead to the fallback; others, such as EEXIST, stay in errno for
  // MoveToBackup to read.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link also refuses an existing target. The old name goes only after the new one exists, so the
  // data is never without a name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow symbolic links, so a link to a regular file does not count.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Backup {
  TimePoint time;
  std::string plain;  // path of the uncompressed backup
  bool has_plain = false;
  bool has_gz = false;
};

// This log's backups in its folder, newest first. Only regular files count.
std::vector<Backup> ListBackups(const BackupNames& names) {
  // Keyed by the plain path, so a backup and its .gz form one entry and count once against
  // max_backups.
  std::map<std::string, Backup> by_plain;
  DIR* dir = ::opendir(names.folder().c_str());
  if (dir == nullptr) return {};
  while (const dirent* entry = ::readdir(dir)) {
    // This view points into the dirent, which the next readdir may overwrite; only copies may be
    // stored.
    std::string_view name = entry->d_name;
    std::optional<TimePoint> time = names.TimeOf(name);
    if (!time) continue;
    std::string path = JoinPath(names.folder(), name);
    if (!IsRegularFile(path)) continue;
    bool gz = name.ends_with(kGz);
    std::string plain = gz ? path.substr(0, path.size() - kGz.size()) : path;
    Backup& backup = by_plain[plain];
    backup.time = *time;
    backup.plain = plain;
    (gz ? backup.has_gz : backup.has_plain) = true;
  }
  ::closedir(dir);
  std::vector<Backup> backups;
  for (auto& [plain, backup] : by_plain) backups.push_back(std::move(backup));
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return a.time != b.time ? a.time > b.time : a.plain > b.plain;
  });
  return backups;
}

void Remove(const Backup& backup) {
  if (backup.has_plain) ::unlink(backup.plain.c_str());
  if (backup.has_gz) ::unlink((backup.plain + std::string(kGz)).c_str());
}

}  // namespace

BackupNames::BackupNames(std::string_view log_path) : folder_(DirName(log_path)) {
  size_t slash = log_path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? log_path : log_path.substr(slash + 1);
  size_t dot = file.rfind('.');
  // Without a dot the extension is empty; app.log splits into app and .log.
  if (dot == std::string_view::npos) dot = file.size();
  stem_ = file.substr(0, dot);
  ext_ = file.substr(dot);
}

std::string BackupNames::PathAt(TimePoint when) const {
  // Rounding down keeps ms between 0 and 999, even for times before 1970, so it fits the three
  // digits.
  auto secs = std::chrono::floor<std::chrono::seconds>(when);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  return JoinPath(folder_, fmt::format("{}-{:04d}-{:02d}-{:02d}T{:02d}-{:02d}-{:02d}.{:03d}{}",
                                       stem_, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms, ext_));
}

std::optional<TimePoint> BackupNames::TimeOf(std::string_view name) const {
  if (name.ends_with(kGz)) name.remove_suffix(kGz.size());
  // Stops stem and extension from overlapping: for x.log.log, the name x.log starts with x.log and
  // ends with .log, but is too short to hold both.
  if (name.size() < stem_.size() + ext_.size()) return std::nullopt;
  if (!name.starts_with(stem_) || !name.ends_with(ext_)) return std::nullopt;
  name.remove_prefix(stem_.size());
  name.remove_suffix(ext_.size());
  if (!name.starts_with('-')) return std::nullopt;
  // The rest must be exactly a stamp, so a backup of app-server.log is not taken for one of
  // app.log.
  return ParseStamp(name.substr(1));
}

std::string MoveToBackup(const std::string& path, const BackupNames& names, TimePoint when) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string backup = names.PathAt(when + std::chrono::milliseconds(i));
    if (sys::PathExists(backup + std::string(kGz), sys::Links::kNoFollow)) continue;
    if (RenameNoReplace(path, backup)) return backup;
    if (errno != EEXIST) return "";
  }
  return "";
}

void TidyBackups(const BackupNames& names, const BackupPolicy& policy, TimePoint now) {
  std::vector<Backup> backups = ListBackups(names);
  TimePoint cutoff = now - policy.max_age;
  for (size_t i = 0; i < backups.size(); ++i) {
    const Backup& backup = backups[i];
    // The list is newest first, so the index is a rank: a limit of 3 keeps 0, 1 and 2. Zero or
    // less turns the limit off.
    bool too_many = policy.max_backups > 0 && i >= static_cast<size_t>(policy.max_backups);
    bool too_old = policy.max_age.count() > 0 && backup.time < cutoff;
    if (too_many || too_old) {
      Remove(backup);
    } else if (backup.has_plain && !backup.has_gz) {
      // Reached only for backups that stay, so none is compressed just before its removal.
      CompressFile(backup.plain);
    }
  }
}

}  // namespace vitalprobe::log
