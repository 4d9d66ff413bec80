/*
 * Turns error values into text through constant tables indexed by the enum's numeric value. For an
 * AiPowError or MoeRoutingError, a row holds the variant's name, message template and field
 * layout; the two render functions walk that row and ask a callback for the text of each slot they
 * meet. The callback is what ties a row to a concrete error, so both row tables share the same
 * renderers. A nested error is rendered by the overload for its own type, and the result is
 * inserted into the outer text. The small enums skip the renderers and return a table string
 * directly. The tables are constant, so calls share no mutable state and need no order.
 */
#include "aipow/errors.h"

#include <string_view>

#include <fmt/format.h>

namespace gq::aipow {
namespace {

// Field slots a message or a rendering can name.
enum Slot : std::int8_t { F0 = 0, F1 = 1, F2 = 2, Text = 3, Value = 4, Magic = 5, Nested = 6, None = -1 };

// Selects the structural form in render_debug: the bare name, Name(x), or Name { a: x, b: y }.
// Message rendering does not consult it.
enum class Shape : std::uint8_t { Unit, Tuple, Struct };

// Layout of one variant. fields and placeholders are kept apart because a message may name the
// values in another order than they are declared. MoeExpertCountMismatch with f0=8 and f1=9 reads
// "routing_offsets length 9 must equal the expert count 8", while its structural form is
// "MoeExpertCountMismatch { expected: 8, actual: 9 }".
struct VariantRow {
  const char* name;
  // Template for substitute: each "{}" consumes the next entry of placeholders, so their number
  // and order must agree with that array.
  const char* message;
  Shape shape;
  // Declared fields: slot and name (Struct) in declaration order; a Tuple has one slot.
  std::array<Slot, 3> fields;
  // Parallel to fields, index by index. A null name may stand only where the slot is None, since
  // render_debug formats the name of each slot it reaches.
  std::array<const char*, 3> field_names;
  // Slots that fill the message's placeholders, in order.
  std::array<Slot, 3> placeholders;
};

// None has to be written out: F0 is 0, so an array entry left to zero-initialisation would mean
// "field f0" rather than "unused". For the same reason the rows below spell out their trailing
// None values.
constexpr std::array<Slot, 3> none3{None, None, None};
constexpr std::array<const char*, 3> no_names{nullptr, nullptr, nullptr};

// For variants without data. The message should hold no "{}", because with no placeholders set it
// would be replaced by empty text.
constexpr VariantRow unit(const char* name, const char* message) {
  return {name, message, Shape::Unit, none3, no_names, none3};
}
// The single slot is both the declared field and the only placeholder, so the message should hold
// exactly one "{}".
constexpr VariantRow tuple(const char* name, const char* message, Slot slot) {
  return {name, message, Shape::Tuple, {slot, None, None}, no_names, {slot, None, None}};
}
// Takes the declaration order (fields, names) and the message order (placeholders) separately.
// Used slots must come first in both fields and names, because render_debug stops at the first
// None.
constexpr VariantRow record(const char* name, const char* message, std::array<Slot, 3> fields,
                            std::array<const char*, 3> names, std::array<Slot, 3> placeholders) {
  return {name, message, Shape::Struct, fields, names, placeholders};
}

// One row per AiPowErrorKind, in declaration order.
constexpr VariantRow ai_pow_rows[] = {
    tuple("Params", "invalid params: {}", Nested),
    tuple("Difficulty", "difficulty representation: {}", Nested),
    tuple("BadHeaderLen", "Glisk encoded header has wrong length: expected 76, got {}", F0),
    tuple("BadMiningConfigLen", "Glisk encoded mining config has wrong length: expected 52, got {}", F0),
    tuple("BadPatternLen", "Glisk encoded periodic pattern has wrong length: expected 6, got {}", F0),
    tuple("BadPublicParamsLen", "Glisk encoded public proof params have wrong length: expected 164, got {}", F0),
    record("MoeWireTooShort", "Glisk MoE public data is too short: need at least {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    record("MoeWireLengthMismatch", "Glisk MoE public data length mismatch: expected {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    tuple("MoeExpertsExceedMax", "Glisk MoE number of experts {} exceeds the maximum (1024)", F0),
    tuple("MoeOuterIndicesExceedMax", "Glisk MoE outer_indices length {} exceeds the maximum (128)", F0),
    unit("MoePublicMissingConfig", "Glisk MoE public data present but mining config is not GROUPED_GEMM"),
    record("MoeExpertCountMismatch", "Glisk MoE routing_offsets length {} must equal the expert count {}",
           {F0, F1, None}, {"expected", "actual", nullptr}, {F1, F0, None}),
    record("MoeExpertIdxOutOfRange", "Glisk MoE expert_idx {} is out of range (e={})", {F0, F1, None},
           {"expert_idx", "e", nullptr}, {F0, F1, None}),
    tuple("MoeRouting", "{}", Nested),
    record("MoeRoutingDataLenMismatch", "Glisk MoE routing_data length {} must equal m*top_k = {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F1, F0, None}),
    record("MoeRoutingEntriesExceedMax", "Glisk MoE routing entries m*top_k={} exceed the DoS cap {}",
           {F0, F1, None}, {"numel", "max", nullptr}, {F0, F1, None}),
    unit("MoeRoutingRootMismatch", "Glisk MoE routing commitment does not match the committed routing_root"),
    record("MoeRoutingTokenOutOfRange", "Glisk MoE routing token index {} at slot {} is out of range (m={})",
           {F0, F1, F2}, {"slot", "token", "m"}, {F1, F0, F2}),
    unit("MoeOffsetsInconsistent",
         "Glisk MoE routing_offsets are not a valid non-decreasing partition ending at m*top_k"),
    record("MoeTopKNotLessThanExperts", "Glisk MoE top_k={} must be < number of experts e={}", {F0, F1, None},
           {"top_k", "e", nullptr}, {F0, F1, None}),
    record("MoeExpertSpanExceedsTokens",
           "Glisk MoE expert {} span {} exceeds the token count m={} (a token routes to an expert at most once)",
           {F0, F1, F2}, {"expert", "span", "m"}, {F0, F1, F2}),
    unit("MoeRoutingNotStrictlyIncreasing", "Glisk MoE routing_data must be strictly increasing within every expert span"),
    record("MoeColumnOutsideExpert",
           "Glisk MoE local column {} reaches outside expert {}'s block (n_e={}); would bleed into a neighbouring "
           "expert's weights",
           {F0, F1, F2}, {"local", "n_e", "expert_idx"}, {F0, F2, F1}),
    record("MoeOuterIndicesLenMismatch", "Glisk MoE outer_indices length {} must equal the row-pattern size {}",
           {F0, F1, None}, {"expected", "actual", nullptr}, {F1, F0, None}),
    record("MoeOuterIndexOutsideExpert", "Glisk MoE opened row position {} falls outside expert {}'s routed tokens",
           {F0, F1, None}, {"expert_idx", "pos", nullptr}, {F1, F0, None}),
    unit("MoeOuterIndicesMismatch", "Glisk MoE outer_indices do not match the expert's routed tokens (gather mismatch)"),
    unit("MoeOuterIndicesNotSortedUnique", "Glisk MoE outer_indices must be strictly increasing (sorted, no duplicates)"),
    record("MoeTopKZero", "Glisk MoE top_k must be > 0 in the GROUPED_GEMM setting (e={})", {F0, None, None},
           {"e", nullptr, nullptr}, {F0, None, None}),
    tuple("UnsupportedMmaType", "unsupported Glisk MMA type: {}", F0),
    unit("CommonDimMismatch", "Glisk mining config common_dim does not match params.k"),
    unit("RankMismatch", "Glisk mining config rank does not match params.noise_rank"),
    unit("NonzeroReserved", "Glisk mining config reserved trailer (bytes 4..32) must be all zero"),
    record("UnsupportedMoeConfig",
           "Glisk MoE (GROUPED_GEMM) mining config is not supported yet (e={}, top_k={}); dense (e=0) only",
           {F0, F1, None}, {"e", "top_k", nullptr}, {F0, F1, None}),
    tuple("MoeTopKWithoutExperts", "Glisk mining config has top_k={} with e==0 (a non-MoE job requires top_k==0)", F0),
    unit("NonCanonicalPattern", "Glisk periodic pattern has non-canonical trailing dimension"),
    unit("BrokenSingleStride", "Glisk periodic pattern must not break a single stride across dimensions"),
    unit("BadPatternStride", "Glisk periodic pattern stride must be a positive multiple of prior period"),
    unit("PatternByteOverflow", "Glisk periodic pattern factor or length does not fit one byte"),
    unit("PatternPeriodTooLarge", "Glisk periodic pattern period exceeds 2^24"),
    unit("PatternPeriodDoesNotDivideDimension", "Glisk periodic pattern period must divide the matrix dimension"),
    unit("PatternEmpty", "Glisk periodic pattern is empty"),
    unit("PatternNotStrictlyIncreasing", "Glisk periodic pattern must be sorted, unique, and strictly increasing"),
    unit("PatternMustStartAtZero", "Glisk periodic pattern must start at zero"),
    unit("PatternNotRepresentable", "Glisk periodic pattern is not representable as three Glisk dimensions"),
    unit("PatternListTooLarge", "Glisk periodic pattern list would exceed caller limit"),
    unit("InvalidPatternOffset", "Glisk public proof params have an invalid row or column pattern offset"),
    unit("PatternOutOfMatrix", "Glisk public proof params place the row or column pattern outside the matrix"),
    unit("PublicParamEnvelope", "Glisk public proof params violate the production parameter envelope"),
    unit("UnsupportedRecursiveGliskShape", "Glisk mining config is outside the recursive prover envelope"),
    tuple("UnsupportedRecursiveGliskParams",
          "Glisk recursive prover params are outside the recursive prover envelope: {}", Text),
    unit("PublicCommitmentMismatch", "Glisk public proof commitments do not match the derived work commitments"),
    unit("JackpotHashMismatch", "Glisk public proof jackpot hash does not match the recomputed pattern ticket"),
    unit("GliskTargetNotMet", "Glisk jackpot hash does not satisfy Glisk nbits target"),
    unit("QuorvantaTargetNotMet", "Glisk jackpot hash does not satisfy Quorvanta target"),
    record("InputAShape", "A has wrong length: expected m*k = {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    record("InputBShape", "B has wrong length: expected n*k = {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    record("InputOutOfRange", "input entry out of range [-64, 64]: matrix={}, index={}, value={}", {Text, F0, Value},
           {"matrix", "index", "value"}, {Text, F0, Value}),
    unit("QuorvantaAuxChainIdEmpty", "Quorvanta aux chain id must not be empty"),
    tuple("QuorvantaAuxChainIdTooLarge", "Quorvanta aux chain id is too large: max 64 bytes, got {}", F0),
    tuple("QuorvantaAuxExtraTooLarge", "Quorvanta aux extra domain data is too large: max 1024 bytes, got {}", F0),
    unit("QuorvantaAuxCommitmentMismatch", "Quorvanta aux commitment does not match the expected Glisk inclusion digest"),
    unit("QuorvantaAuxBlockCommitmentMismatch", "Quorvanta aux block commitment does not match the candidate block"),
    tuple("BadQuorvantaAuxLen", "Quorvanta aux bytes have wrong length: got {}", F0),
    tuple("BadQuorvantaAuxMagic", "Quorvanta aux bytes have bad magic: {}", Magic),
    record("QuorvantaAuxTrailingData", "Quorvanta aux bytes have trailing data: expected {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    tuple("BadMergePublicStatementLen", "Glisk merge public statement bytes have wrong length: got {}", F0),
    tuple("BadMergePublicStatementMagic", "Glisk merge public statement bytes have bad magic: {}", Magic),
    record("MergePublicStatementTrailingData",
           "Glisk merge public statement bytes have trailing data: expected {}, got {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F0, F1, None}),
    unit("GliskAuxCoinbaseTxEmpty", "Glisk aux inclusion coinbase transaction is empty"),
    tuple("GliskAuxCoinbaseTxTooLarge", "Glisk aux inclusion coinbase transaction is too large: max 100000 bytes, got {}",
          F0),
    tuple("GliskAuxMerkleBranchTooDeep", "Glisk aux inclusion merkle branch is too deep: max 0 siblings, got {}", F0),
    unit("GliskAuxMalformedCoinbaseTx", "Glisk aux inclusion coinbase transaction has malformed Bitcoin encoding"),
    unit("GliskAuxNotCoinbase", "Glisk aux inclusion proof leaf is not a coinbase transaction"),
    unit("GliskAuxCommitmentTagMissing", "Glisk aux commitment tag is not present in the txid-committed coinbase script"),
    tuple("GliskAuxCommitmentTagNotUnique",
          "Glisk aux commitment tag occurs {} times in the coinbase script; exactly one is required so one Glisk PoW "
          "binds at most one Quorvanta commitment",
          F0),
    unit("GliskAuxMerkleRootMismatch", "Glisk aux inclusion merkle branch does not match the Glisk header merkle root"),
};
// Checks only the number of rows, not their order. Two swapped rows would still compile and give
// both kinds the wrong name and text, so a new kind needs its row at the same position as its
// enumerator. The count is derived from the last enumerator, so appending a kind also means
// updating that constant in the header.
static_assert(std::size(ai_pow_rows) == ai_pow_error_kind_count);

// Indexed by ParamsError and parallel to params_messages; entry i of both arrays must describe the
// same enumerator.
constexpr const char* params_names[] = {
    "ZeroTile", "TileDoesNotDivide", "ZeroTiles", "KOutOfRange", "TraceBoundExceeded", "MatrixDimTooLarge",
    "NoiseRankOutOfEnvelope", "KOutOfSecurityBand", "KNotAlignedTo64", "TileEntropyTooLow", "TileTooLarge",
    "TooManyStripes", "NoiseRankOutOfRange", "NoiseRankDoesNotDivideK", "NoiseRankTooSmall",
    "NoiseRankNotPowerOfTwo", "ZeroSpotChecks", "TooManySpotChecks", "SpotChecksAboveDosCap", "TooManyTiles",
    "Fp8LayerNotMineable",
};

// These texts are returned as they stand and never pass through substitute or fmt, so braces such
// as those in "{2^5..=2^10}" need no escaping. Adjacent literals without a comma between them form
// one entry.
constexpr const char* params_messages[] = {
    "tile size must be > 0",
    "tile must divide m and n",
    "(m/t)*(n/t) must be > 0",
    "k must be in 1..=2^16 (Glisk §4.8)",
    "k·(h+w) must be <= 2^22 (Glisk §4.8 universal trace bound — one-tile-one-STARK)",
    "m and n must be <= 2^24 (Glisk §4.8 envelope)",
    "noise_rank must be in {2^5..=2^10} = 32..=1024 (Glisk §4.8 envelope)",
    "k must satisfy 16r <= k <= 4r^2 (Glisk §4.8 security band)",
    "k must be a multiple of 64 (Glisk §4.8 commitment-hash alignment)",
    "tile^2 (= h·w) must be >= 32 (Glisk §4.8 entropy floor for M)",
    "tile^2 (= h·w) must be <= 256 (Glisk reference-prover per-tile cap)",
    "num_stripes (= k / noise_rank) must be <= GLISK_STRIPE_MAX = 512 (Glisk's §4.8 stripe ceiling). num_stripes <= "
    "STRIPE_MAX (64) proves sub-block-major; (64, 512] proves via the R-b stripe-major path (both in-circuit). A "
    "value > 512 is outside Glisk's envelope.",
    "noise_rank must be in 1..=k",
    "noise_rank must divide k",
    "noise_rank must be >= 2 (Glisk §4.4 ChoiceMatrix requires two distinct positions)",
    "noise_rank must be a power of two (Glisk permutation bitmask requirement)",
    "spot_checks must be > 0",
    "spot_checks must be <= number of tiles",
    "spot_checks exceeds the verifier DoS cap (SPOT_CHECKS_MAX = 256) — a larger value would let a crafted block "
    "drive a CPU-time DoS in `verifier::verify`'s per-opening loop",
    "tile count (m/t)·(n/t) must be <= u32::MAX — tile indices (found_idx, spot-check challenge indices) are "
    "u32-addressed throughout the proof path",
    "layer is in the FP8 quant group (Glisk §4.1 type-0 is INT only; the FP PoUW is unshipped — Glisk whitepaper "
    "§1.1): not mineable",
};
// Both arrays are checked against the same count. A comma lost between two entries would join them
// into one string and fail here; a wrong order would not be noticed.
static_assert(std::size(params_names) == params_error_count &&
              std::size(params_messages) == params_error_count);

// The one table behind both renderings of DifficultyError, so its message is simply the variant
// name.
constexpr const char* difficulty_names[] = {"ZeroRank", "DegenerateShape", "ThresholdOverflow"};
static_assert(std::size(difficulty_names) == difficulty_error_count);

// Uses the same row type as the main table but may name only F0, F1, F2 and None: its values are
// read by moe_slot, which knows no text, magic or nested slots.
constexpr VariantRow moe_routing_rows[] = {
    unit("ZeroTopK", "top_k must be > 0"),
    tuple("NumExpertsOutOfRange", "num_experts must be in 1..=1024, got {}", F0),
    record("BadTopkLen", "topk_ids length {} must equal num_tokens*top_k = {}", {F0, F1, None},
           {"expected", "actual", nullptr}, {F1, F0, None}),
    record("RoutingCountOverflow", "num_tokens*top_k overflows u32 (m={}, top_k={})", {F0, F1, None},
           {"m", "top_k", nullptr}, {F0, F1, None}),
    record("ExpertIdOutOfRange", "expert id {} at slot {} is out of range (num_experts={})", {F0, F1, F2},
           {"slot", "expert", "num_experts"}, {F1, F0, F2}),
    record("ExpertIdxOutOfRange", "expert_idx {} is out of range (num_experts={})", {F0, F1, None},
           {"expert_idx", "num_experts", nullptr}, {F0, F1, None}),
    record("InnerRowOutOfRange", "inner row {} is out of range for expert {} (routed tokens={})", {F0, F1, F2},
           {"expert_idx", "inner", "count"}, {F1, F0, F2}),
};
static_assert(std::size(moe_routing_rows) == moe_routing_error_kind_count);

// fmt prints std::uint8_t as a number, so bytes 1, 2, 3, 255 give "[1, 2, 3, 255]". The message
// and the structural form share this rendering.
std::string magic_list(const std::array<std::uint8_t, 4>& m) {
  return fmt::format("[{}, {}, {}, {}]", m[0], m[1], m[2], m[3]);
}

// The text of one slot; `debug` quotes texts and renders nested values structurally.
std::string slot_text(const AiPowError& e, Slot slot, bool debug) {
  // The slot alone decides which member is read; whether that member was set for this kind depends
  // on the table row and on how the error was built.
  switch (slot) {
    case F0: return std::to_string(e.f0);
    case F1: return std::to_string(e.f1);
    case F2: return std::to_string(e.f2);
    // A null pointer counts as empty text, which keeps std::string from being built from null. The
    // quoted form adds only the outer quotes and does not escape characters inside the text.
    case Text: return debug ? fmt::format("\"{}\"", e.text ? e.text : "") : std::string(e.text ? e.text : "");
    case Value: return std::to_string(e.value);
    case Magic: return magic_list(e.magic);
    // Nested does not say which member to use, so the kind picks it. The debug flag is carried on
    // by choosing the matching overload, which keeps the inner text in the same style as the outer
    // one. The three kinds listed are the ones whose rows use Nested; a further such row needs a
    // case here, or its value renders as empty text.
    case Nested:
      switch (e.kind) {
        case AiPowErrorKind::Params: return debug ? debug_string(e.params) : error_message(e.params);
        case AiPowErrorKind::Difficulty: return debug ? debug_string(e.difficulty) : error_message(e.difficulty);
        case AiPowErrorKind::MoeRouting: return debug ? debug_string(e.moe_routing) : error_message(e.moe_routing);
        default: return {};
      }
    case None: return {};
  }
  return {};
}

// Fills the placeholders in one pass from left to right: "need at least {}, got {}" with "10" and
// "4" becomes "need at least 10, got 4". Inserted arguments are not scanned again, so a "{}"
// inside an argument stays as it is.
std::string substitute(std::string_view message, const std::array<std::string, 3>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The length test must come before message[i + 1] is read. A lone brace, or a "{}" after all
    // three arguments are used, falls to the else branch and is copied literally.
    if (message[i] == '{' && i + 1 < message.size() && message[i + 1] == '}' && next < args.size()) {
      out += args[next++];
      // Steps over the closing brace; the loop's own increment then moves past the pair.
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

// A template over the callback, so that one body serves both AiPowError and MoeRoutingError. With
// slot f0=5, token f1=99 and m f2=64, the placeholders F1, F0, F2 give "token index 99 at slot 5
// is out of range (m=64)".
template <class SlotText>
std::string render_message(const VariantRow& row, SlotText&& text) {
  std::array<std::string, 3> args;
  // Argument i belongs to the i-th "{}". The callback is not asked about None; those arguments
  // stay empty.
  for (std::size_t i = 0; i < 3; ++i)
    if (row.placeholders[i] != None) args[i] = text(row.placeholders[i]);
  return substitute(row.message, args);
}

// Builds the structural form from name, fields and field_names; the message and its placeholder
// order play no part.
template <class SlotText>
std::string render_debug(const VariantRow& row, SlotText&& text) {
  switch (row.shape) {
    case Shape::Unit: return row.name;
    // BadHeaderLen with f0=80 gives "BadHeaderLen(80)". When the slot is Nested, the inner
    // structural text goes between the parentheses, as in "Params(ZeroTile)".
    case Shape::Tuple: return fmt::format("{}({})", row.name, text(row.fields[0]));
    case Shape::Struct: {
      // In an fmt format string "{{" stands for one literal brace, so the text starts as "Name {
      // ".
      std::string out = fmt::format("{} {{ ", row.name);
      // Stops at the first None, so a used slot placed after a None would be dropped from the
      // output.
      for (std::size_t i = 0; i < 3 && row.fields[i] != None; ++i) {
        if (i != 0) out += ", ";
        out += fmt::format("{}: {}", row.field_names[i], text(row.fields[i]));
      }
      // This is plain concatenation, not a format string, so the closing brace is written once.
      return out + " }";
    }
  }
  return row.name;
}

// Every slot other than F0 and F1 reads f2. That fits because the routing rows use just the three
// integer slots, and the renderers do not pass None on for them. No debug flag is needed, as
// integers look the same in both forms.
std::string moe_slot(const MoeRoutingError& e, Slot s) {
  return std::to_string(s == F0 ? e.f0 : s == F1 ? e.f1 : e.f2);
}

}  // namespace

// Written by hand because a defaulted comparison would compare text by address. Every member takes
// part, including those the kind does not use, so two errors of one kind with different leftover
// values are unequal.
bool operator==(const AiPowError& a, const AiPowError& b) {
  const auto texts_equal = [](const char* x, const char* y) {
    // Identical pointers, both null included, are equal at once. If only one is null the result is
    // false, and the null tests must run before a string_view is built from either pointer.
    return x == y || (x && y && std::string_view(x) == std::string_view(y));
  };
  return a.kind == b.kind && a.f0 == b.f0 && a.f1 == b.f1 && a.f2 == b.f2 && a.value == b.value &&
         texts_equal(a.text, b.text) && a.magic == b.magic && a.params == b.params && a.difficulty == b.difficulty &&
         a.moe_routing == b.moe_routing;
}

// The index is not range-checked, so kind must be a declared enumerator; the same holds for the
// other table lookups below. The pointer refers to a string literal, so it stays valid for the
// whole run and must not be freed.
const char* variant_name(AiPowErrorKind kind) { return ai_pow_rows[static_cast<std::size_t>(kind)].name; }

// For a kind that wraps another error, slot_text calls the overload for the inner type: Params
// holding ZeroTile gives "invalid params: tile size must be > 0".
std::string error_message(const AiPowError& e) {
  return render_message(ai_pow_rows[static_cast<std::size_t>(e.kind)], [&](Slot s) { return slot_text(e, s, false); });
}

// Differs from error_message in passing true, which quotes text and keeps nested values
// structural. InputOutOfRange with text "A", f0=7 and value=-65 gives InputOutOfRange { matrix:
// "A", index: 7, value: -65 }.
std::string debug_string(const AiPowError& e) {
  return render_debug(ai_pow_rows[static_cast<std::size_t>(e.kind)], [&](Slot s) { return slot_text(e, s, true); });
}

std::string error_message(ParamsError e) { return params_messages[static_cast<std::size_t>(e)]; }
std::string debug_string(ParamsError e) { return params_names[static_cast<std::size_t>(e)]; }

// Wrapped in an AiPowError, this yields messages such as "difficulty representation: ZeroRank".
std::string error_message(DifficultyError e) { return difficulty_names[static_cast<std::size_t>(e)]; }
std::string debug_string(DifficultyError e) { return difficulty_names[static_cast<std::size_t>(e)]; }

// BadTopkLen with expected f0=12 and actual f1=10 gives "topk_ids length 10 must equal
// num_tokens*top_k = 12". The outer MoeRouting message is a bare "{}", so this text passes through
// it unchanged.
std::string error_message(const MoeRoutingError& e) {
  return render_message(moe_routing_rows[static_cast<std::size_t>(e.kind)], [&](Slot s) { return moe_slot(e, s); });
}
// The same values give "BadTopkLen { expected: 12, actual: 10 }", in declaration order; wrapped in
// an AiPowError, that text appears inside "MoeRouting(...)".
std::string debug_string(const MoeRoutingError& e) {
  return render_debug(moe_routing_rows[static_cast<std::size_t>(e.kind)], [&](Slot s) { return moe_slot(e, s); });
}

}  // namespace gq::aipow
