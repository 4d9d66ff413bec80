#pragma once
// NounError: failures of the noun accessors. Only NotRepresentable (a multi-word atom read as a
// 64-bit value) is produced in this program; callers map it to their own errors. The display
// text of each kind is its name, which callers embed in their own messages.

#include <string_view>

namespace gq::noun {

enum class NounError { NotAllocated, NotAtom, NotCell, NotDirectAtom, NotIndirectAtom, NotRepresentable };

std::string_view error_message(NounError e);

}  // namespace gq::noun
