// Readable names for the cases of a parameterised test, from their
// descriptions: letters and digits are kept, every other run of characters
// becomes one '_'.
//
//   INSTANTIATE_TEST_SUITE_P(Verdicts, Judge, testing::ValuesIn(kCases),
//                            support::NameFromWhat());
#pragma once

#include <string>
#include <string_view>

namespace support {

inline std::string CaseName(std::string_view what) {
  std::string name;
  for (char c : what) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// A name generator for cases that describe themselves in a `what` member.
struct NameFromWhat {
  template <class Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.param.what);
  }
};

}  // namespace support
