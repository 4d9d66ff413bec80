/*
 * Renders a record as text on one line or, when pretty, on several; values are inserted as given,
 * without quoting or escaping.
 */
#include "platform/debug_record.h"

#include <fmt/format.h>

namespace gq::platform {

std::string debug_record(std::string_view name, const DebugFields& fields, bool pretty) {
  std::string out(name);
  if (fields.empty()) return out;
  if (pretty) {
    out += " {\n";
    for (const auto& [field, value] : fields) out += fmt::format("    {}: {},\n", field, value);
    out += "}";
    return out;
  }
  out += " { ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The separator goes before each field but the first, so none trails.
    if (i != 0) out += ", ";
    out += fmt::format("{}: {}", fields[i].first, fields[i].second);
  }
  out += " }";
  return out;
}

}  // namespace gq::platform
