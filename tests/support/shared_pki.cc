/*
 * Keeps one temporary folder for the whole process and puts into it the certificates, made once,
 * and a numbered folder for each set of copied files. The first caller creates the folder, and
 * later calls add to it until the process ends.
 */
#include "support/shared_pki.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/test_host.h"

namespace vpnet_test {

namespace {

TempDir& Scratch() {
  static TempDir dir;  // removed when the process ends
  return dir;
}

}  // namespace

const fake::Pki& SharedPki() {
  static const fake::Pki pki = [] {
    fake::Pki made;
    std::string error;
    std::string dir = Scratch() / "pki";
    std::filesystem::create_directory(dir);
    // A throw leaves the static unset, so the next call tries again; create_directory accepts the
    // folder that is then already there.
    if (!fake::Pki::Make(dir, &made, &error)) throw std::runtime_error(error);
    return made;
  }();
  return pki;
}

// The counter gives each call a folder of its own, folder-1, then folder-2, so equal file names in
// two calls do not collide.
std::string FolderWith(const std::vector<std::pair<std::string, std::string>>& name_and_source) {
  static int counter = 0;
  std::string dir = Scratch() / ("folder-" + std::to_string(++counter));
  std::filesystem::create_directory(dir);
  for (const auto& [name, source] : name_and_source) {
    std::filesystem::copy_file(source, dir + "/" + name);
  }
  return dir;
}

}  // namespace vpnet_test
