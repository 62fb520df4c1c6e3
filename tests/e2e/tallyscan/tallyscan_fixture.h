// Runs the built tallyscan against the platform stand-ins, in a clean
// environment and a temporary directory that also holds the stand-ins'
// call record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"

namespace e2e {

class TallyscanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs tallyscan with `args` after its name and `env` (ZEL_STANDIN_*
  // settings) beside the record file's path, to its end.
  Outcome Tally(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

  // The environment of every run: `env` beside the record file's path, and
  // without the line that says the counters are simulated unless `env` sets
  // ZEL_STANDIN_QUIET.
  std::vector<std::string> Env(const std::vector<std::string>& env = {}) const;

  // Starts tallyscan the same way and leaves it running.
  std::unique_ptr<Child> Start(const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {});

  // The calls the stand-ins received, one line each, in order.
  std::vector<std::string> Calls() const;

  std::string dir_;
};

// The usage text, for a tallyscan invoked as `program`.
std::string Usage(const std::string& program);

// What every run on the stand-ins writes first on standard error.
inline const std::string kSimulatedNotice =
    "platform stand-in: counter values are simulated, no GPU is read "
    "(only a build with -DZEL_VENDOR_SDK=ON measures)\n";

// The record line of the device query that starts every run.
inline const std::string kDeviceQuery = "velaGetDeviceCount";

// The lines of `text`, each without its line feed; a last line without a
// line feed is left out, since it may still be growing.
std::vector<std::string> Lines(const std::string& text);

}  // namespace e2e
