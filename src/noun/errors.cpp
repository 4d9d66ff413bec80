// Message tables of the noun errors.
#include "noun/cue_error.h"
#include "noun/noun_error.h"

namespace gq::noun {

// The views returned point at string literals, so they stay valid for the whole run and callers
// need not copy them.
std::string_view error_message(NounError e) {
  switch (e) {
    case NounError::NotAllocated:
      return "NotAllocated";
    case NounError::NotAtom:
      return "NotAtom";
    case NounError::NotCell:
      return "NotCell";
    case NounError::NotDirectAtom:
      return "NotDirectAtom";
    case NounError::NotIndirectAtom:
      return "NotIndirectAtom";
    case NounError::NotRepresentable:
      return "NotRepresentable";
  }
  // Reached only when the value matches no case above, for example an integer cast to the enum.
  return "NounError";
}

// Every text here starts with "cue: ", fallback included, while debug_name gives the bare
// enumerator spelling for the same value.
std::string_view error_message(CueError e) {
  switch (e) {
    case CueError::BadBackref:
      return "cue: Bad backref";
    case CueError::BackrefTooBig:
      return "cue: backref too big";
    case CueError::TruncatedBuffer:
      return "cue: truncated buffer";
  }
  return "cue: error";
}

std::string_view debug_name(CueError e) {
  switch (e) {
    case CueError::BadBackref:
      return "BadBackref";
    case CueError::BackrefTooBig:
      return "BackrefTooBig";
    case CueError::TruncatedBuffer:
      return "TruncatedBuffer";
  }
  return "CueError";
}

}  // namespace gq::noun
