/*
 * Checks that variant_index gives the position of a type in a std::variant as a constant, usable
 * as a case label in a switch on index().
 */
#include "platform/variant_index.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace gq::platform {
namespace {

using Value = std::variant<int, std::string, double>;

const char* name_of(const Value& v) {
  switch (v.index()) {
    case variant_index<int, Value>:
      return "int";
    case variant_index<std::string, Value>:
      return "string";
    case variant_index<double, Value>:
      return "double";
    // A variant left valueless by an exception has index variant_npos and lands here.
    default:
      return "none";
  }
}

TEST(VariantIndex, NamesEachAlternativeByItsPosition) {
  static_assert(variant_index<int, Value> == 0);
  static_assert(variant_index<std::string, Value> == 1);
  static_assert(variant_index<double, Value> == 2);
  EXPECT_STREQ(name_of(Value{3}), "int");
  EXPECT_STREQ(name_of(Value{std::string("x")}), "string");
  EXPECT_STREQ(name_of(Value{1.5}), "double");
}

}  // namespace
}  // namespace gq::platform
