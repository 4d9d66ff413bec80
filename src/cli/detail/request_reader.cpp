// The strict request reader: nlohmann-json's SAX parser drives a small typed state machine that
// maps the events straight onto the records, so the first fault in document order is the one
// reported, with its line and column.

#include <cstring>
#include <iterator>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/prove_request.h"
#include "platform/printable.h"

namespace gq::cli {
namespace {

using json = nlohmann::json;

// The library's error id for a number too large for a double.
constexpr int number_overflow_id = 406;
// The library's own texts stay below this; the one value they quote is echoed on its own.
constexpr std::size_t max_library_text = 400;

// Declared early to break a cycle: a schema holds field specs, a spec's bind returns a Slot, and a
// Slot may hold a RecordRef that points back to a schema.
struct RecordSchema;

// Where the next value goes.
struct RecordRef {
  const RecordSchema* schema;
  // Type-erased, so it must point to the very record type that the schema's bind functions cast
  // to; nothing checks the pairing.
  void* object;
};
using StringList = std::vector<std::string>;
using Slot = std::variant<std::uint32_t*, std::uint64_t*, std::string*, std::optional<std::string>*,
                          std::optional<std::uint64_t>*, bool*, StringList*, TargetDomain*, RecordRef>;

// A field's index in its table is also its position in the array form and its bit in Frame::seen.
// Reordering a table therefore changes which arrays are accepted, and a table can hold at most 32
// fields.
struct FieldSpec {
  const char* name;
  // Turns the record's address into the address of one member. The member's C++ type selects the
  // Slot alternative, and with it the JSON values the field accepts.
  Slot (*bind)(void*);
  bool required;  // in object form; every array element before `array_required` is required too
};

struct RecordSchema {
  const char* name;          // "struct ProveRequest"
  // Quoted as it stands in length errors, so the number in it has to be kept in step with the
  // field table by hand.
  const char* length_text;   // "struct ProveRequest with 14 elements"
  std::span<const FieldSpec> fields;
  std::size_t array_required;
};

template <class R>
R& as(void* p) {
  return *static_cast<R*>(p);
}

// The field tables below take the addresses of schemas that are defined only after them, and a
// const object needs extern to be declared without its value.
extern const RecordSchema seeds_schema, inclusion_schema, merge_schema, request_schema;

const FieldSpec seeds_fields[] = {
    {"a", [](void* o) -> Slot { return &as<MatrixSeeds>(o).a; }, true},
    {"b", [](void* o) -> Slot { return &as<MatrixSeeds>(o).b; }, true},
    {"hi", [](void* o) -> Slot { return &as<MatrixSeeds>(o).hi; }, true},
};
const FieldSpec inclusion_fields[] = {
    {"coinbase_tx", [](void* o) -> Slot { return &as<AuxInclusionDoc>(o).coinbase_tx; }, true},
    {"merkle_branch", [](void* o) -> Slot { return &as<AuxInclusionDoc>(o).merkle_branch; }, true},
};
// The fields marked false may be left out of an object. In an array the position is the only name
// a value has, so consensus_target, ttl_ms and verifier_key_digest must still hold their places
// there.
const FieldSpec merge_fields[] = {
    {"chain", [](void* o) -> Slot { return &as<MergeJob>(o).chain; }, true},
    {"aux_commitment", [](void* o) -> Slot { return &as<MergeJob>(o).aux_commitment; }, true},
    {"quor_block_commitment", [](void* o) -> Slot { return &as<MergeJob>(o).quor_block_commitment; }, true},
    {"aux_target", [](void* o) -> Slot { return &as<MergeJob>(o).aux_target; }, true},
    {"aux_target_domain", [](void* o) -> Slot { return &as<MergeJob>(o).aux_target_domain; }, true},
    {"consensus_target", [](void* o) -> Slot { return &as<MergeJob>(o).consensus_target; }, false},
    {"pow_len", [](void* o) -> Slot { return &as<MergeJob>(o).pow_len; }, true},
    {"candidate_id", [](void* o) -> Slot { return &as<MergeJob>(o).candidate_id; }, true},
    {"aux_bytes", [](void* o) -> Slot { return &as<MergeJob>(o).aux_bytes; }, true},
    {"aux_inclusion", [](void* o) -> Slot { return RecordRef{&inclusion_schema, &as<MergeJob>(o).aux_inclusion}; },
     true},
    {"ttl_ms", [](void* o) -> Slot { return &as<MergeJob>(o).ttl_ms; }, false},
    {"verifier_key_digest", [](void* o) -> Slot { return &as<MergeJob>(o).verifier_key_digest; }, false},
    {"lazy_cert", [](void* o) -> Slot { return &as<MergeJob>(o).lazy_cert; }, false},
};
const FieldSpec request_fields[] = {
    {"schema", [](void* o) -> Slot { return &as<ProveRequest>(o).schema; }, true},
    {"prover_revision", [](void* o) -> Slot { return &as<ProveRequest>(o).prover_revision; }, true},
    {"job_id", [](void* o) -> Slot { return &as<ProveRequest>(o).job_id; }, true},
    {"header_hex", [](void* o) -> Slot { return &as<ProveRequest>(o).header_hex; }, true},
    {"config_hex", [](void* o) -> Slot { return &as<ProveRequest>(o).config_hex; }, true},
    {"m", [](void* o) -> Slot { return &as<ProveRequest>(o).m; }, true},
    {"n", [](void* o) -> Slot { return &as<ProveRequest>(o).n; }, true},
    {"k", [](void* o) -> Slot { return &as<ProveRequest>(o).k; }, true},
    {"rank", [](void* o) -> Slot { return &as<ProveRequest>(o).rank; }, true},
    {"a_offset", [](void* o) -> Slot { return &as<ProveRequest>(o).a_offset; }, true},
    {"b_offset", [](void* o) -> Slot { return &as<ProveRequest>(o).b_offset; }, true},
    {"jackpot_hash", [](void* o) -> Slot { return &as<ProveRequest>(o).jackpot_hash; }, true},
    {"matrix_seeds", [](void* o) -> Slot { return RecordRef{&seeds_schema, &as<ProveRequest>(o).matrix_seeds}; },
     true},
    {"merge", [](void* o) -> Slot { return RecordRef{&merge_schema, &as<ProveRequest>(o).merge}; }, true},
};

const RecordSchema seeds_schema{"struct MatrixSeeds", "struct MatrixSeeds with 3 elements", seeds_fields, 3};
const RecordSchema inclusion_schema{"struct AuxInclusion", "struct AuxInclusion with 2 elements", inclusion_fields,
                                    2};
// With 12 required out of 13, only the last element, lazy_cert, may be left off the end of an
// array.
const RecordSchema merge_schema{"struct MergeJob", "struct MergeJob with 13 elements", merge_fields, 12};
const RecordSchema request_schema{"struct ProveRequest", "struct ProveRequest with 14 elements", request_fields,
                                  14};

// One scalar event, described the way an error names it.
struct Scalar {
  // Unsigned and Negative are split by the minus sign in the source, not by value, so that `-0`
  // can be told from `0`.
  enum Kind { Null, Bool, Unsigned, Negative, Float, String };
  explicit Scalar(Kind k) : kind(k) {}
  Kind kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  bool b = false;
  std::string text;  // the string, or a float's source text

  std::string describe() const {
    switch (kind) {
      case Null: return "null";
      case Bool: return fmt::format("boolean `{}`", b);
      case Unsigned: return fmt::format("integer `{}`", u);
      // The library delivers `-0` as the integer 0; printing i directly would lose the sign the
      // document had.
      case Negative: return i == 0 ? std::string("integer `-0`") : fmt::format("integer `{}`", i);
      case Float: return fmt::format("floating point `{}`", platform::echo_value(text));
      case String: return fmt::format("string \"{}\"", platform::echo_value(text));
    }
    return "value";
  }
};

enum class Container { Map, Sequence };

const char* describe(Container c) { return c == Container::Map ? "map" : "sequence"; }

// Counts the bytes the parser has taken, so that errors raised by the mapping carry a position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // The counter is borrowed and must outlive the iterator. The end iterator passes null, as it
  // marks a place and is not meant to count.
  CountingIterator(const char* p, std::size_t* counter) : p_(p), counter_(counter) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (counter_) ++*counter_;
    return *this;
  }
  // The copy shares the counter, but only this iterator advances, so the byte is counted once.
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares positions alone: the running iterator and the end iterator hold different counters
  // and must still compare equal at the end of the input.
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p_ == b.p_; }

 private:
  const char* p_ = nullptr;
  std::size_t* counter_ = nullptr;
};

// Receives the parser's events and keeps a stack with one frame per open record, list, domain map
// or skipped value. A value asks the top frame for its slot and is written there at once, so the
// request is partly filled when a later event fails. Returning false stops the parser, and each
// path that does so leaves a message in `error`.
class RequestHandler : public nlohmann::json_sax<json> {
 public:
  RequestHandler(ProveRequest& out, std::string_view input) : out_(out), input_(input) {}

  std::size_t consumed = 0;
  std::optional<std::string> error;

  // " at line L column C" of the byte at `index`.
  std::string position_of(std::size_t index) const { return at(index + 1); }

  bool null() override { return scalar(Scalar(Scalar::Null)); }
  bool boolean(bool v) override {
    Scalar s(Scalar::Bool);
    s.b = v;
    return scalar(std::move(s));
  }
  // The library hands every literal written with a minus sign here, "-0" included (as 0); a
  // negative literal never fills an unsigned field.
  bool number_integer(number_integer_t v) override {
    Scalar s(Scalar::Negative);
    s.i = v;
    return scalar(std::move(s));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Scalar s(Scalar::Unsigned);
    s.u = v;
    return scalar(std::move(s));
  }
  // Uses the source text rather than the double, so an error shows the number as written. An
  // integer beyond 64 bits also arrives here: 18446744073709551616 is refused as a floating point
  // value, even for a u64 field.
  bool number_float(number_float_t, const string_t& text) override {
    Scalar s(Scalar::Float);
    s.text = text;
    return scalar(std::move(s));
  }
  bool string(string_t& v) override {
    Scalar s(Scalar::String);
    s.text = std::move(v);
    return scalar(std::move(s));
  }
  // JSON text has no binary values; the override exists because the SAX interface declares it pure
  // virtual.
  bool binary(binary_t&) override { return fail("invalid type: binary data"); }

  bool start_object(std::size_t) override { return start(Container::Map); }
  bool start_array(std::size_t) override { return start(Container::Sequence); }
  bool key(string_t& k) override;
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool parse_error(std::size_t position, const std::string& last_read,
                   const nlohmann::detail::exception& ex) override {
    if (error) return false;
    // The root value is already complete, so whatever the parser objects to now is text after it,
    // and its own wording about an unexpected token is replaced.
    if (root_done_) {
      error = "trailing characters" + at(position);
      return false;
    }
    // A number beyond the range of a double: the library's own text would quote every digit.
    if (ex.id == number_overflow_id) {
      error = "number out of range" + at(position);
      return false;
    }
    // The library's text reads "[json.exception.parse_error.101] parse error at line L, column C:
    // what", where "what" may quote the token read last ("last read: '...'"); keep "what" with
    // that token echoed like any value, and give the position in our own form.
    std::string what = ex.what();
    // The first ": " ends the library's prefix, since the bracketed id and the line and column
    // before it contain none.
    if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    constexpr std::string_view marker = "last read: '";
    if (const auto token = what.find(marker); token != std::string::npos) {
      const std::size_t start = token + marker.size();
      // Replaces the token only where the text really continues with it; otherwise the message
      // stays as it is and is escaped as a whole below.
      if (what.compare(start, last_read.size(), last_read) == 0)
        what.replace(start, last_read.size(), platform::echo_value(last_read));
    }
    error = platform::echo_value(what, max_library_text) + at(position);
    return false;
  }

 private:
  struct Frame {
    // Object and Array are the two spellings of a record, by key and by position. Skip covers the
    // value of an unknown key with everything nested in it, List an array of strings, and Domain a
    // target domain written as a map.
    enum Type { Object, Array, Skip, List, Domain } type;
    RecordRef record{};
    // Bit i is set once the key of field i has been read; used in the object form for duplicates
    // and for missing fields.
    std::uint32_t seen = 0;
    int pending = -1;  // Object: field index of the next value, -2 to skip it
    std::size_t next = 0;  // Array: next element
    int depth = 0;         // Skip: open containers
    StringList* list = nullptr;
    TargetDomain* domain = nullptr;
    int domain_keys = 0;
  };

  // The line and column of the last byte taken, " at line L column C".
  std::string at(std::size_t position) const {
    const std::size_t taken = std::min(position, input_.size());
    const std::size_t last = taken == 0 ? 0 : taken - 1;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < last; ++i) {
      if (input_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fmt::format(" at line {} column {}", line, column);
  }

  bool fail(std::string message) {
    // The first message wins. The position is how far the parser has read, which for a number can
    // include the byte after it, as nothing else marks its end.
    if (!error) error = std::move(message) + at(consumed);
    return false;
  }

  bool invalid_type(const std::string& found, const std::string& expected) {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected));
  }

  // A target domain by name, written as a string or as the single key of a map.
  bool set_domain(std::string_view name, TargetDomain& domain) {
    if (name == "consensus") domain = TargetDomain::Consensus;
    else if (name == "jackpot") domain = TargetDomain::Jackpot;
    else
      return fail(
          fmt::format("unknown variant `{}`, expected `consensus` or `jackpot`", platform::echo_value(name)));
    return true;
  }

  // The slot the next value fills; nullopt when the value is skipped. Errors set `error`.
  std::optional<Slot> next_slot(bool& ok);
  bool scalar(Scalar s);
  bool start(Container c);
  bool end();
  bool finish_record(Frame& f);
  bool store(const Slot& slot, Scalar& s);

  ProveRequest& out_;
  std::string_view input_;
  std::vector<Frame> stack_;
  std::size_t depth_ = 0;
  bool root_done_ = false;
};

std::optional<Slot> RequestHandler::next_slot(bool& ok) {
  ok = true;
  // With no frame open this is the root value, which is bound like any nested record and may thus
  // be an object or an array.
  if (stack_.empty()) return Slot{RecordRef{&request_schema, &out_}};
  Frame& f = stack_.back();
  switch (f.type) {
    case Frame::Object: {
      const int field = f.pending;
      // Cleared on use, so one key supplies a slot for exactly one value.
      f.pending = -1;
      if (field < 0) return std::nullopt;
      return f.record.schema->fields[static_cast<std::size_t>(field)].bind(f.record.object);
    }
    case Frame::Array: {
      const auto& fields = f.record.schema->fields;
      // Too many elements: the fifteenth value of a request array finds next at 14 and reports
      // "invalid length 15, expected struct ProveRequest with 14 elements".
      if (f.next >= fields.size()) {
        ok = fail(fmt::format("invalid length {}, expected {}", f.next + 1, f.record.schema->length_text));
        return std::nullopt;
      }
      return fields[f.next++].bind(f.record.object);
    }
    // Skip, List and Domain frames have no slots; scalar and start deal with them before they call
    // this.
    default: return std::nullopt;
  }
}

bool RequestHandler::store(const Slot& slot, Scalar& s) {
  // The bound is tested before the narrowing cast, so nothing is truncated. For a u32, 4294967295
  // is stored, while 4294967296 and -1 are an "invalid value" and 1.0 or "1" is an "invalid type".
  const auto integer = [&](auto* target, std::uint64_t max, const char* type) {
    if (s.kind == Scalar::Unsigned && s.u <= max) {
      *target = static_cast<std::remove_reference_t<decltype(*target)>>(s.u);
      return true;
    }
    if (s.kind == Scalar::Unsigned || s.kind == Scalar::Negative)
      return fail(fmt::format("invalid value: {}, expected {}", s.describe(), type));
    return invalid_type(s.describe(), type);
  };
  if (auto* p = std::get_if<std::uint32_t*>(&slot)) return integer(*p, 0xffffffffu, "u32");
  if (auto* p = std::get_if<std::uint64_t*>(&slot)) return integer(*p, UINT64_MAX, "u64");
  if (auto* p = std::get_if<std::optional<std::uint64_t>*>(&slot)) {
    // An explicit null clears the optional, which makes it a valid placeholder in an array.
    if (s.kind == Scalar::Null) {
      (*p)->reset();
      return true;
    }
    // Parsed into a local first, so a refused value leaves the optional as it was.
    std::uint64_t v = 0;
    if (!integer(&v, UINT64_MAX, "u64")) return false;
    **p = v;
    return true;
  }
  if (auto* p = std::get_if<std::string*>(&slot)) {
    if (s.kind != Scalar::String) return invalid_type(s.describe(), "a string");
    **p = std::move(s.text);
    return true;
  }
  if (auto* p = std::get_if<std::optional<std::string>*>(&slot)) {
    if (s.kind == Scalar::Null) {
      (*p)->reset();
      return true;
    }
    if (s.kind != Scalar::String) return invalid_type(s.describe(), "a string");
    **p = std::move(s.text);
    return true;
  }
  if (auto* p = std::get_if<bool*>(&slot)) {
    if (s.kind != Scalar::Bool) return invalid_type(s.describe(), "a boolean");
    **p = s.b;
    return true;
  }
  if (std::holds_alternative<StringList*>(slot)) return invalid_type(s.describe(), "a sequence");
  if (auto* p = std::get_if<TargetDomain*>(&slot)) {
    if (s.kind != Scalar::String) return invalid_type(s.describe(), "string or map");
    return set_domain(s.text, **p);
  }
  // RecordRef is the one alternative left, and std::get throws on another. A type added to Slot
  // needs its own branch above, and one in start if containers can fill it.
  const RecordRef& r = std::get<RecordRef>(slot);
  return invalid_type(s.describe(), r.schema->name);
}

bool RequestHandler::scalar(Scalar s) {
  if (error) return false;
  if (!stack_.empty()) {
    Frame& f = stack_.back();
    // Scalars inside a skipped value are not checked against a type; the parser still checks their
    // syntax.
    if (f.type == Frame::Skip) return true;
    if (f.type == Frame::List) {
      if (s.kind != Scalar::String) return invalid_type(s.describe(), "a string");
      f.list->push_back(std::move(s.text));
      return true;
    }
    if (f.type == Frame::Domain) {
      // The key has already chosen the domain, so its value carries nothing and must be null, as
      // in {"jackpot": null}.
      if (s.kind != Scalar::Null) return invalid_type(s.describe(), "unit variant");
      return true;
    }
  }
  bool ok = true;
  const auto slot = next_slot(ok);
  // An empty slot has two meanings: with ok false an error has been recorded, with ok true the
  // value belongs to an unknown key.
  if (!ok) return false;
  if (!slot) return true;  // a skipped value
  // A scalar at the root ends the document's value here; store then refuses it, because the root
  // slot is a record.
  if (stack_.empty()) root_done_ = true;
  return store(*slot, s);
}

bool RequestHandler::start(Container c) {
  if (error) return false;
  // Counted before the Skip test, so nesting inside unknown fields is limited too. Exactly
  // max_json_depth containers may be open at once; the next one fails.
  if (++depth_ > max_json_depth) return fail("recursion limit exceeded");
  if (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.type == Frame::Skip) {
      ++top.depth;
      return true;
    }
    if (top.type == Frame::List) return invalid_type(describe(c), "a string");
    if (top.type == Frame::Domain) return invalid_type(describe(c), "unit variant");
  }
  bool ok = true;
  const auto slot = next_slot(ok);
  if (!ok) return false;
  if (!slot) {
    stack_.push_back(Frame{Frame::Skip});
    // The container that opens the skipped value counts as the first. For an unknown key with
    // [[1],2] the depth runs 1, 2, 1, 0, and the frame goes at 0.
    stack_.back().depth = 1;
    return true;
  }
  if (auto* r = std::get_if<RecordRef>(&*slot)) {
    Frame f{c == Container::Map ? Frame::Object : Frame::Array};
    f.record = *r;
    stack_.push_back(f);
    return true;
  }
  if (auto* list = std::get_if<StringList*>(&*slot)) {
    // Only an array opens a list. The list is then emptied, so it ends up with this array's
    // strings alone.
    if (c != Container::Sequence) return invalid_type(describe(c), "a sequence");
    (*list)->clear();
    Frame f{Frame::List};
    f.list = *list;
    stack_.push_back(f);
    return true;
  }
  if (auto* domain = std::get_if<TargetDomain*>(&*slot)) {
    // A domain is either a plain string, handled in store, or a map with one key; an array is
    // neither.
    if (c != Container::Map) return invalid_type(describe(c), "string or map");
    Frame f{Frame::Domain};
    f.domain = *domain;
    stack_.push_back(f);
    return true;
  }
  // What is left takes scalars only, so the container is an error and just the expected type's
  // name has to be found. Plain and optional strings share the last case.
  const char* expected = std::holds_alternative<std::uint32_t*>(*slot)                 ? "u32"
                         : std::holds_alternative<std::uint64_t*>(*slot) ||
                                   std::holds_alternative<std::optional<std::uint64_t>*>(*slot) ? "u64"
                         : std::holds_alternative<bool*>(*slot)                         ? "a boolean"
                                                                                        : "a string";
  return invalid_type(describe(c), expected);
}

bool RequestHandler::key(string_t& k) {
  if (error) return false;
  // Keys occur only inside an object, whose start event pushed a frame or deepened a Skip frame,
  // so the stack is not empty here.
  Frame& f = stack_.back();
  if (f.type == Frame::Skip) return true;
  if (f.type == Frame::Domain) {
    // Tested before set_domain, so a second key cannot overwrite the domain chosen by the first.
    if (++f.domain_keys > 1) return fail("invalid length, expected map with a single key");
    return set_domain(k, *f.domain);
  }
  const auto& fields = f.record.schema->fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (k != fields[i].name) continue;
    // Only known fields are tracked; an unknown key may be repeated, and its value is skipped each
    // time.
    if (f.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
    f.seen |= 1u << i;
    f.pending = static_cast<int>(i);
    return true;
  }
  // An unknown key is no error: the negative index makes next_slot return no slot, and the value
  // is read and dropped.
  f.pending = -2;
  return true;
}

bool RequestHandler::finish_record(Frame& f) {
  const RecordSchema& schema = *f.record.schema;
  if (f.type == Frame::Array) {
    // Array elements fill positions in order, so a count is enough. A merge array of 11 elements
    // fails with "invalid length 11, expected struct MergeJob with 13 elements", while 12 pass.
    if (f.next < schema.array_required)
      return fail(fmt::format("invalid length {}, expected {}", f.next, schema.length_text));
    return true;
  }
  // Walks the table in order, so with several fields absent the error names the first by table
  // position.
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    if (schema.fields[i].required && !(f.seen & (1u << i)))
      return fail(fmt::format("missing field `{}`", schema.fields[i].name));
  return true;
}

bool RequestHandler::end() {
  if (error) return false;
  // Matches the increment in start, which also runs for containers inside skipped values.
  --depth_;
  Frame& f = stack_.back();
  if (f.type == Frame::Skip) {
    if (--f.depth == 0) stack_.pop_back();
    return true;
  }
  if (f.type == Frame::Domain) {
    // Catches the empty map {}, for which key was never called and no domain was set.
    if (f.domain_keys != 1) return fail("invalid length, expected map with a single key");
  } else if (f.type == Frame::Object || f.type == Frame::Array) {
    if (!finish_record(f)) return false;
  }
  // Comes last because f refers into stack_ and is invalid after the pop.
  stack_.pop_back();
  // From here on parse_error reports a fault as trailing characters.
  if (stack_.empty()) root_done_ = true;
  return true;
}

}  // namespace

std::expected<ProveRequest, platform::Error> parse_prove_request(std::span<const std::uint8_t> bytes) {
  // A view, not a copy: the caller's bytes must stay in place until parsing and the position
  // lookups are done.
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ProveRequest request;
  RequestHandler handler(request, input);
  // The library would skip a byte-order mark; a request is plain JSON and may not start with one.
  if (input.starts_with("\xEF\xBB\xBF")) return std::unexpected(platform::Error("expected value at line 1 column 1"));
  try {
    // The last two arguments demand the end of input after the root value and refuse comments. The
    // boolean result is not needed, since a parse that returns false has set handler.error. The
    // start iterator feeds handler.consumed, from which the mapping's errors take their position.
    json::sax_parse(CountingIterator(input.data(), &handler.consumed),
                    CountingIterator(input.data() + input.size(), nullptr), &handler, nlohmann::json::input_format_t::json,
                    true, false);
  } catch (const std::exception& e) {
    return std::unexpected(platform::Error(platform::echo_value(e.what(), max_library_text)));
  }
  if (handler.error) return std::unexpected(platform::Error(*handler.error));
  // The library takes a NUL byte for the end of its input, so a document followed by one (and by
  // anything after it) would otherwise read as complete. A NUL can stand nowhere in a document.
  if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos)
    return std::unexpected(platform::Error("trailing characters" + handler.position_of(nul)));
  // Reached only when no error was recorded; on the error paths the partly filled request is
  // discarded.
  return request;
}

}  // namespace gq::cli
