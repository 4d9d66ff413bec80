#pragma once
// The debug form of a record, as the structural renderings of errors show one: its name, then its
// fields in braces, each as `name: value` with the value already rendered.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gq::platform {

// A record's fields in order: each field's name and its rendered value.
using DebugFields = std::vector<std::pair<std::string_view, std::string>>;

// `Name { a: 1, b: 2 }`; with `pretty`, one field a line, indented four spaces and followed by a
// comma: "Name {\n    a: 1,\n    b: 2,\n}". A record without fields is its name alone.
std::string debug_record(std::string_view name, const DebugFields& fields, bool pretty = false);

}  // namespace gq::platform
