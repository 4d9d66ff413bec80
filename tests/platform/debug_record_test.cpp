/*
 * Renders the same field lists under one record name in both layouts, single-line and indented,
 * and compares each with its exact text.
 */
#include "platform/debug_record.h"

#include <gtest/gtest.h>

#include <string>

namespace gq::platform {
namespace {

TEST(DebugRecord, NameThenFieldsOnOneLineOrOneALine) {
  struct Case {
    const char* name;
    DebugFields fields;
    std::string single;
    std::string pretty;
  };
  // Fields keep the order given, b before a. The indented layout puts a comma after the last field
  // too, and a record without fields has no braces in either.
  const Case cases[] = {
      {"no fields", {}, "Unit", "Unit"},
      {"one field", {{"got", "3"}}, "Unit { got: 3 }", "Unit {\n    got: 3,\n}"},
      {"fields in order",
       {{"b", "2"}, {"a", "\"x\""}, {"c", "[]"}},
       "Unit { b: 2, a: \"x\", c: [] }",
       "Unit {\n    b: 2,\n    a: \"x\",\n    c: [],\n}"},
      {"an empty value", {{"error", ""}}, "Unit { error:  }", "Unit {\n    error: ,\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_record("Unit", c.fields), c.single);
    EXPECT_EQ(debug_record("Unit", c.fields, true), c.pretty);
  }
}

}  // namespace
}  // namespace gq::platform
