/*
 * Loads expected texts from the FIXTURES folder and provides small helpers that cut or join text.
 */
#include "fixtures.h"

#include "corvadm_e2e.h"

namespace corvadm_gpu {

std::string Fixture(const std::string& name) {
  return corvadm_e2e::ReadFile(std::string(FIXTURES) + "/" + name);
}

std::string FirstLines(const std::string& text, int n) {
  size_t end = 0;
  // end stays just past the last line break found: "a\nb\n" with n = 1 gives "a\n". Text with
  // fewer than n lines comes back whole.
  for (int i = 0; i < n && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace corvadm_gpu
