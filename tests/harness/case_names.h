#pragma once
// Names for the cases of a parameterised test. Without them gtest numbers the cases and CTest
// prints each row's bytes after the number, pointers included, so the names change from build
// to build and `ctest -R` cannot pick one case out.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace rd::test {

/// The words of a row's name as one identifier: "unknown type" becomes UnknownType, and a
/// name that is one already (TextPlus) stays as it is.
inline std::string CaseName(std::string_view words) {
  std::string out;
  bool wordStart = true;
  for (char ch : words) {
    const auto c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c)) {
      wordStart = true;
      continue;
    }
    out += wordStart ? static_cast<char>(std::toupper(c)) : ch;
    wordStart = false;
  }
  return out;
}

/// The name generator of INSTANTIATE_TEST_SUITE_P for tables whose rows carry a `name`.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return CaseName(info.param.name);
  }
};

}  // namespace rd::test
