#include "corvadm/cmd/output.h"

#include <ostream>

namespace corvadm::cmd {

std::string JsonElement(const wire::Json& value) { return wire::IndentedJson(value, "  ", "  "); }

void PrintJsonArray(std::ostream& out, const std::vector<std::string>& elements) {
  out << "[\n";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out << ",\n";
    out << "  " << elements[i];
  }
  out << "\n]\n";
}

}  // namespace corvadm::cmd
