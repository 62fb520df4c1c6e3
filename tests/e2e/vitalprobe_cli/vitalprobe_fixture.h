// Runs the built vitalprobe as a user would: a clean environment whose HOME,
// LOGDIR and TMPDIR lie in the test's own folder. RunIsolated runs it in a
// private mount namespace whose fixed system folders (unit files, /etc,
// /var/log, /tmp) are folders of the test, so that nothing of the host is
// touched; tests that need it are skipped where namespaces are not allowed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/run.h"

namespace e2e {

namespace fs = std::filesystem;

class VitalprobeTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // On the host itself; only for runs that touch no fixed path but the
  // unit files' status (HostTest).
  fake::RunResult Run(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
  // In the private namespace (IsolatedTest).
  fake::RunResult RunIsolated(const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {});

  // What the namespace shows as these fixed files, written or read here.
  void InstallUnitFile(const std::string& name = "zel-metrics-exporter.service");
  void WriteFixed(const std::string& fixed_path, const std::string& text);
  bool FixedExists(const std::string& fixed_path) const;
  std::string ReadFixed(const std::string& fixed_path) const;

  // The log of a Run on the host (LOGDIR).
  std::string HostLog() const;

  // The environment every run gets; `extra` entries replace same-named ones.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const;

  fs::path dir_;   // the test's folder
  fs::path root_;  // the namespace's folders
  std::vector<std::string> base_env_;
};

// Runs on the host in Kubernetes mode; skipped where the host has the
// exporter installed as a service.
class HostTest : public VitalprobeTest {
 protected:
  void SetUp() override;
};

// Runs in a private mount namespace; skipped where that is not permitted.
class IsolatedTest : public VitalprobeTest {
 protected:
  void SetUp() override;
};

// Whether a run ended with `status` and printed exactly `out` on standard
// output; on failure the message shows both streams.
testing::AssertionResult Printed(const fake::RunResult& r, int status, const std::string& out);

#define EXPECT_RUN(result, status, out) EXPECT_TRUE(::e2e::Printed((result), (status), (out)))

}  // namespace e2e
