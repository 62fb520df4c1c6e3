/*
 * Copies whole files through binary streams, so line endings and zero bytes come through
 * unchanged; opening for writing drops the old content.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace support {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace support
