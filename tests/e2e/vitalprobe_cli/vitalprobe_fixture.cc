/*
 * Gives each test a scratch folder and a controlled environment, and runs the program either
 * directly or in a private mount namespace. SetUp builds the folder tree and base environment; for
 * isolated runs, unshare starts a script with the tree's root, and fixed paths such as /etc are
 * translated to folders below it. Files must therefore be written before the run and can be read
 * from the host side afterwards. Whether namespaces work is probed once per process and shared by
 * the tests.
 */
#include "vitalprobe_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

const char* const kUnitFiles[] = {
    "/usr/lib/systemd/system/zel-metrics-exporter.service",
    "/usr/lib/systemd/system/zel-metrics-exporter-sriov.service",
    "/usr/lib/systemd/system/zel-nic-metrics-exporter.service",
};

// One existing unit file on the real host is enough, as it would put direct runs into host-service
// mode.
bool HostHasExporterService() {
  struct stat info;
  for (const char* unit : kUnitFiles) {
    if (::stat(unit, &info) == 0) return true;
  }
  return false;
}

// Where a fixed path of the namespace lies in the test's folder.
fs::path Below(const fs::path& root, const std::string& fixed) {
  static const std::pair<std::string, std::string> kMounts[] = {
      {"/usr/lib/systemd/system/", "units/"},
      {"/etc/", "etc/"},
      {"/var/log/", "var_log/"},
      {"/tmp/", "tmp/"},
  };
  // "/var/log/vitalprobe.log" becomes root/var_log/vitalprobe.log. The prefixes end in a slash so
  // that the rest is relative; joining an absolute path would discard root.
  for (const auto& [prefix, folder] : kMounts) {
    if (fixed.rfind(prefix, 0) == 0) return root / folder / fixed.substr(prefix.size());
  }
  throw std::invalid_argument("not a fixed path of the namespace: " + fixed);
}

void MakeRoot(const fs::path& root) {
  for (const char* sub : {"units", "etc", "etc.work", "var_log", "tmp"}) {
    fs::create_directories(root / sub);
  }
}

// Kind 0 unshares the mount and host-name namespaces directly; the other kind adds -r, which maps
// the user to root in a new user namespace. Arguments for the program may be appended after it.
std::vector<std::string> UnshareArgs(int kind, const fs::path& root, const std::string& program) {
  return {kind == 0 ? "-mu" : "-rmu", "/bin/sh", NS_RUN_SCRIPT, root.string(), program};
}

// 0 when the namespace with its mounts can be made as this process is, 1 when
// only inside a user namespace, -1 when not at all. Probed once.
int NamespaceKind(const fs::path& scratch) {
  // The static is set by the first call, so later values of scratch have no effect. The probe uses
  // the same folders and script as a real run, with /bin/true as the program, and the plain kind
  // is tried first.
  static const int kind = [&] {
    fs::path probe = scratch / "probe";
    MakeRoot(probe);
    int found = -1;
    for (int k : {0, 1}) {
      if (fake::Run("/usr/bin/unshare", UnshareArgs(k, probe, "/bin/true")).exit_code == 0) {
        found = k;
        break;
      }
    }
    std::error_code ignored;
    fs::remove_all(probe, ignored);
    return found;
  }();
  return kind;
}

}  // namespace

void VitalprobeTest::SetUp() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // Outside /tmp, which the namespace replaces.
  dir_ = fs::path(VP_E2E_SCRATCH) / std::to_string(::getpid()) / name;
  // Clears what an earlier process with the same id may have left under this name.
  fs::remove_all(dir_);
  root_ = dir_ / "root";
  for (const char* sub : {"home", "log", "tmp"}) fs::create_directories(dir_ / sub);
  MakeRoot(root_);
  base_env_ = {"HOME=" + (dir_ / "home").string(), "LOGDIR=" + (dir_ / "log").string(),
               "TMPDIR=" + (dir_ / "tmp").string(), "NODE_NAME=node-1",
               "PATH=/usr/bin:/bin"};
}

void VitalprobeTest::TearDown() {
  // The error_code overloads keep a failed clean-up from throwing. The parent folder is shared by
  // the tests of this process, and remove refuses a folder that still has entries.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  fs::remove(dir_.parent_path(), ignored);  // only once it is empty
}

// Entries in extra win over base entries of the same name: "NODE_NAME" drops the variable,
// "LOGDIR=" sets it to empty, and "DS_NODE_NAME=n" is added.
std::vector<std::string> VitalprobeTest::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (const std::string& entry : base_env_) {
    bool replaced = false;
    for (const std::string& e : extra) replaced = replaced || name_of(e) == name_of(entry);
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& e : extra) {
    if (e.find('=') != std::string::npos) env.push_back(e);  // "NAME" alone unsets
  }
  return env;
}

void HostTest::SetUp() {
  VitalprobeTest::SetUp();
  if (HostHasExporterService()) GTEST_SKIP() << "this host runs the exporter as a service";
}

void IsolatedTest::SetUp() {
  VitalprobeTest::SetUp();
  if (NamespaceKind(dir_.parent_path()) < 0) {
    GTEST_SKIP() << "private mount namespaces are not permitted here";
  }
  // The log goes to its fixed folder, /var/log.
  std::erase_if(base_env_, [](const std::string& e) { return e.rfind("LOGDIR=", 0) == 0; });
}

fake::RunResult VitalprobeTest::Run(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
  return fake::Run(VITALPROBE_BIN, args, {.env = Environment(env)});
}

fake::RunResult VitalprobeTest::RunIsolated(const std::vector<std::string>& args,
                                            const std::vector<std::string>& env) {
  std::vector<std::string> argv = UnshareArgs(NamespaceKind(dir_.parent_path()), root_,
                                              VITALPROBE_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  fake::RunResult r = fake::Run("/usr/bin/unshare", argv, {.env = Environment(env)});
  // 97 is the status set apart for failed mounts, so it is reported as such and not mistaken for a
  // result of the program. The check is not fatal, and the result is still returned.
  EXPECT_NE(r.exit_code, 97) << "the namespace's mounts failed: " << r.err;
  return r;
}

void VitalprobeTest::InstallUnitFile(const std::string& name) {
  WriteFixed("/usr/lib/systemd/system/" + name, "[Unit]\n");
}

void VitalprobeTest::WriteFixed(const std::string& fixed_path, const std::string& text) {
  fs::path p = Below(root_, fixed_path);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

bool VitalprobeTest::FixedExists(const std::string& fixed_path) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(Below(root_, fixed_path), ec));
}

// A file that cannot be opened gives an empty string, so a search for a log message then fails in
// the calling test.
std::string VitalprobeTest::ReadFixed(const std::string& fixed_path) const {
  std::ifstream in(Below(root_, fixed_path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string VitalprobeTest::HostLog() const {
  std::ifstream in(dir_ / "log" / "vitalprobe.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both status and output must match exactly; the failure text adds standard error and the runner's
// own error to show why.
testing::AssertionResult Printed(const fake::RunResult& r, int status, const std::string& out) {
  if (r.exit_code == status && r.out == out) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "status " << r.exit_code << " (want " << status
                                     << "), stdout \"" << r.out << "\" (want \"" << out
                                     << "\"), stderr: " << r.err << r.error;
}

}  // namespace e2e
