// The request reader's rules: both record forms, skipped keys, nulls, integer widths, the target
// domain's forms, nesting, trailing input; and writing then reading gives the request back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/prove_request.h"
#include "request_builder.h"

namespace gq::cli {
namespace {

using ordered = nlohmann::ordered_json;

// The span takes its length from the string's size and not from a terminator, so a NUL byte inside
// the text reaches the reader like any other byte. It only borrows the text, which must stay alive
// for the call.
std::expected<ProveRequest, platform::Error> parse(const std::string& text) {
  return parse_prove_request(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A fresh copy of the default request as an editable tree. The ordered JSON type keeps the
// writer's key order, and dump() without an indent writes no spaces, which the cases that search
// for text such as "m":128 depend on.
ordered valid_json() { return ordered::parse(request_to_json(test::build_request())); }

TEST(RequestReader, WriteThenReadGivesTheSameRequest) {
  // The builder leaves several merge fields at their defaults. They are set here so that the round
  // trip carries real values and not just nulls, false and an empty branch.
  ProveRequest r = test::build_request();
  r.merge.consensus_target = std::string(64, 'f');
  r.merge.verifier_key_digest = "ab";
  r.merge.lazy_cert = true;
  r.merge.aux_target_domain = TargetDomain::Jackpot;
  r.merge.aux_inclusion.merkle_branch = {"00", "11"};
  // The tab, quotes and backslash must be escaped by the writer and restored by the reader, while
  // the é must survive as multi-byte UTF-8.
  r.job_id = "tab\t \"quote\" \\ é";
  for (const auto& text : {request_to_json(r), request_to_json_pretty(r)}) {
    auto back = parse(text);
    ASSERT_TRUE(back) << back.error().line();
    EXPECT_EQ(*back, r);
  }
  // Absent optionals are written as null keys; the pretty form indents by two spaces.
  const std::string pretty = request_to_json_pretty(test::build_request());
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
  // that pins the key order as well as the indent.
  EXPECT_EQ(pretty.rfind("{\n  \"schema\": 1,\n  \"prover_revision\": ", 0), 0u);
  EXPECT_NE(pretty.find("\"consensus_target\": null"), std::string::npos);
  EXPECT_NE(pretty.find("\"merkle_branch\": []"), std::string::npos);
  EXPECT_NE(pretty.back(), '\n');
}

TEST(RequestReader, AcceptedVariants) {
  struct Case {
    const char* name;
    std::function<void(ordered&)> edit;
    std::function<void(const ProveRequest&)> check;
  } cases[] = {
      {"unknown keys at every level are skipped",
       [](ordered& j) {
         // The skipped value mixes nested arrays and objects with a null, a boolean, a string and
         // a fraction with an exponent, so skipping has to walk past each of these kinds without
         // reading it into a field.
         j["extra"] = ordered::parse(R"({"a":[1,{"b":[null,true,"x",-1.5e3]}]})");
         // The same name is a field one level down, in aux_inclusion. Here it must be skipped,
         // which shows that keys are matched per object.
         j["merge"]["coinbase_tx"] = "zz";
         j["merge"]["aux_inclusion"]["x"] = ordered::array({1, 2});
         j["matrix_seeds"]["c"] = {{"deep", {1}}};
       },
       [](const ProveRequest& r) { EXPECT_EQ(r.merge.chain, "quorvanta"); }},
      {"nulls read as absent",
       [](ordered& j) {
         j["merge"]["consensus_target"] = nullptr;
         j["merge"]["ttl_ms"] = nullptr;
         j["merge"]["verifier_key_digest"] = nullptr;
         // This key is erased and not set to null because a null lazy_cert is an error, as the
         // rejected cases below show. It may be left out, but when present it must be a boolean.
         j["merge"].erase("lazy_cert");
       },
       [](const ProveRequest& r) {
         EXPECT_FALSE(r.merge.consensus_target);
         EXPECT_FALSE(r.merge.ttl_ms);
         EXPECT_FALSE(r.merge.verifier_key_digest);
         EXPECT_FALSE(r.merge.lazy_cert);
       }},
      {"largest candidate id", [](ordered& j) { j["merge"]["candidate_id"] = 18446744073709551615ull; },
       [](const ProveRequest& r) { EXPECT_EQ(r.merge.candidate_id, 18446744073709551615ull); }},
      {"largest u32", [](ordered& j) { j["m"] = 4294967295u; },
       [](const ProveRequest& r) { EXPECT_EQ(r.m, 4294967295u); }},
      {"domain as single-key map", [](ordered& j) { j["merge"]["aux_target_domain"] = {{"jackpot", nullptr}}; },
       [](const ProveRequest& r) { EXPECT_EQ(r.merge.aux_target_domain, TargetDomain::Jackpot); }},
      {"keys in another order",
       [](ordered& j) {
         // Copying backwards into an ordered object really changes the order in the dumped text;
         // the library's default object type would sort the keys again.
         ordered reversed = ordered::object();
         for (auto it = j.rbegin(); it != j.rend(); ++it) reversed[it.key()] = it.value();
         j = reversed;
       },
       [](const ProveRequest& r) { EXPECT_EQ(r.k, 8192u); }},
      {"merge array without lazy_cert",
       [](ordered& j) {
         // The array form has values without keys, so they are matched by position. The test
         // therefore depends on the writer's key order being the reader's field order.
         ordered merge = ordered::array();
         for (auto& [k, v] : j["merge"].items())
           if (k != "lazy_cert") merge.push_back(v);
         j["merge"] = merge;
       },
       [](const ProveRequest& r) { EXPECT_FALSE(r.merge.lazy_cert); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own new request, so no edit carries over into the next case.
    ordered j = valid_json();
    c.edit(j);
    // The second form is indented and ends in a line feed, a carriage return, a tab and a space.
    // JSON counts all four as whitespace, so they may follow the document, unlike the trailing
    // bytes rejected below.
    for (const auto& text : {j.dump(), j.dump(4) + "\n\r\t "}) {
      auto r = parse(text);
      ASSERT_TRUE(r) << r.error().line();
      c.check(*r);
    }
  }
}

TEST(RequestReader, RejectedVariantsNameTheFaultAndItsPosition) {
  // A well-formed seeds object, given below as the whole document. It parses as JSON but has none
  // of the request's required keys, so the fault is a missing field and not a syntax error.
  const std::string seeds = R"({"a":"0000000000000000","b":"0000000000000000","hi":"0000000000000000"})";
  struct Case {
    const char* name;
    std::function<std::string()> text;
    std::string fault;
  } cases[] = {
      {"missing aux_bytes", [] { ordered j = valid_json(); j["merge"].erase("aux_bytes"); return j.dump(); },
       "missing field `aux_bytes`"},
      {"missing aux_inclusion", [] { ordered j = valid_json(); j["merge"].erase("aux_inclusion"); return j.dump(); },
       "missing field `aux_inclusion`"},
      {"duplicate field",
       [] { std::string t = valid_json().dump(); return t.insert(1, "\"k\":1,"); }, "duplicate field `k`"},
      {"m as 1.0", [] { ordered j = valid_json(); j["m"] = 1.0; return j.dump(); }, "invalid type: floating point"},
      {"m as -1", [] { ordered j = valid_json(); j["m"] = -1; return j.dump(); }, "invalid value: integer `-1`"},
      {"m as 2^32", [] { ordered j = valid_json(); j["m"] = 4294967296ull; return j.dump(); },
       "invalid value: integer `4294967296`, expected u32"},
      {"m as -0", [] { std::string t = valid_json().dump(); return t.replace(t.find("\"m\":128"), 7, "\"m\":-0"); },
       "invalid value: integer `-0`, expected u32"},
      {"candidate id as -0",
       [] {
         // The number is replaced in the text because an integer in the tree cannot hold a
         // negative zero: it would be dumped as 0. The 16 characters replaced are the quoted key,
         // the colon and the digit 1.
         std::string t = valid_json().dump();
         return t.replace(t.find("\"candidate_id\":1"), 16, "\"candidate_id\":-0");
       },
       "invalid value: integer `-0`, expected u64"},
      {"m as 1e2", [] { std::string t = valid_json().dump(); return t.replace(t.find("\"m\":128"), 7, "\"m\":1e2"); },
       "invalid type: floating point `1e2`"},
      {"m as a string", [] { ordered j = valid_json(); j["m"] = "128"; return j.dump(); },
       "invalid type: string \"128\", expected u32"},
      {"text field as a number", [] { ordered j = valid_json(); j["job_id"] = 7; return j.dump(); },
       "invalid type: integer `7`, expected a string"},
      {"lazy_cert as null", [] { ordered j = valid_json(); j["merge"]["lazy_cert"] = nullptr; return j.dump(); },
       "invalid type: null, expected a boolean"},
      {"merkle branch of numbers",
       [] { ordered j = valid_json(); j["merge"]["aux_inclusion"]["merkle_branch"] = {1}; return j.dump(); },
       "invalid type: integer `1`, expected a string"},
      {"unknown domain", [] { ordered j = valid_json(); j["merge"]["aux_target_domain"] = "other"; return j.dump(); },
       "unknown variant `other`, expected `consensus` or `jackpot`"},
      {"domain map with a value",
       [] { ordered j = valid_json(); j["merge"]["aux_target_domain"] = {{"jackpot", 0}}; return j.dump(); },
       "invalid type: integer `0`"},
      {"domain map with two keys",
       [] {
         ordered j = valid_json();
         // Both names are valid and both values are null, so the number of keys is the only thing
         // wrong.
         j["merge"]["aux_target_domain"] = {{"jackpot", nullptr}, {"consensus", nullptr}};
         return j.dump();
       },
       "expected map with a single key"},
      {"domain as a number", [] { ordered j = valid_json(); j["merge"]["aux_target_domain"] = 1; return j.dump(); },
       "expected string or map"},
      {"request array of 13 values",
       [] {
         ordered a = ordered::array();
         const ordered j = valid_json();
         // Dropping merge leaves 13 of the 14 values in the writer's order, so the reported fault
         // is the length and not the type of a value that moved into the wrong place.
         for (auto& [k, v] : j.items())
           if (k != "merge") a.push_back(v);
         return a.dump();
       },
       "invalid length 13, expected struct ProveRequest with 14 elements"},
      {"seeds array of 4 values", [&] { ordered j = valid_json(); j["matrix_seeds"] = {"a", "b", "c", "d"}; return j.dump(); },
       "expected struct MatrixSeeds with 3 elements"},
      {"inclusion array of 1 value",
       [] { ordered j = valid_json(); j["merge"]["aux_inclusion"] = {"00"}; return j.dump(); },
       "invalid length 1, expected struct AuxInclusion with 2 elements"},
      {"merge as a string", [] { ordered j = valid_json(); j["merge"] = "x"; return j.dump(); },
       "invalid type: string \"x\", expected struct MergeJob"},
      {"request as a number", [] { return std::string("5"); }, "invalid type: integer `5`, expected struct ProveRequest"},
      {"second document", [] { return valid_json().dump() + valid_json().dump(); }, "trailing characters"},
      {"trailing byte", [] { return valid_json().dump() + " x"; }, "trailing characters"},
      {"trailing NUL byte", [] { return valid_json().dump() + std::string(1, '\0'); }, "trailing characters"},
      {"NUL byte, then a second document",
       [] { return valid_json().dump() + "\n" + std::string(1, '\0') + valid_json().dump(); },
       "trailing characters at line 2 column 1"},
      {"nesting of 128 levels in a skipped key",
       [] {
         ordered j = valid_json();
         std::string t = j.dump();
         // Position 1 is just after the opening brace. The request object is the first level and
         // the 127 arrays make 128, one more than the reader allows, so the limit also holds
         // inside values that are skipped.
         return t.insert(1, "\"deep\":" + std::string(127, '[') + std::string(127, ']') + ",");
       },
       "recursion limit exceeded"},
      {"truncated", [] { std::string t = valid_json().dump(); return t.substr(0, t.size() - 3); }, "syntax error"},
      {"seeds given", [&] { return seeds; }, "missing field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse(c.text());
    ASSERT_FALSE(r);
    // The fault is matched as a part of the line, so a case may give only the words that matter.
    // The position is checked separately, since its column depends on the length of the whole
    // request.
    EXPECT_NE(r.error().line().find(c.fault), std::string::npos) << r.error().line();
    EXPECT_NE(r.error().line().find(" at line "), std::string::npos) << r.error().line();
  }
}

TEST(RequestReader, NestingOf127LevelsReads) {
  ordered j = valid_json();
  std::string t = j.dump();
  // The request object plus 126 arrays makes 127 levels, the deepest nesting accepted. Together
  // with the 128-level case above this pins the limit from both sides.
  t.insert(1, "\"deep\":" + std::string(126, '[') + std::string(126, ']') + ",");
  EXPECT_TRUE(parse(t));
}

// Values from the request that an error quotes: each is escaped and cut by the echo rule, so the
// error is one printable ASCII line of bounded length whatever the value holds.
TEST(RequestReader, EchoedValuesKeepTheErrorOnePrintableLine) {
  // Takes a JSON value, so a case can pass a plain name or a map. Control characters in it are
  // dumped as JSON escapes, which keeps the text on one line; the reader decodes them, and the
  // error has to escape them again.
  const auto with_domain = [](ordered domain) {
    ordered j = valid_json();
    j["merge"]["aux_target_domain"] = std::move(domain);
    return j.dump();
  };
  // The request with `literal` spliced in as the value of m.
  const auto with_m = [](const std::string& literal) {
    // The literal goes in as raw text because a JSON tree could not carry it unchanged: 1e999 is
    // beyond a double, and a number of 60,000 digits would lose them. The 7 characters replaced
    // are "m":128 with its quotes.
    std::string t = valid_json().dump();
    return t.replace(t.find("\"m\":128"), 7, "\"m\":" + literal);
  };
  // Echoed text is cut after 64 characters, and the full length follows in brackets. The cut
  // counts what was read, not just the value: "0." leaves room for 62 zeros, and an opening quote
  // leaves room for 63 letters.
  const std::string nines(64, '9');
  struct Case {
    const char* name;
    std::string text;
    std::string fault;
  } cases[] = {
      {"control characters in a domain name", with_domain("a\nb\r\x1b[2Jc"),
       "unknown variant `a\\x0ab\\x0d\\x1b[2Jc`, expected `consensus` or `jackpot` at line 1 column "},
      {"control characters in a domain key", with_domain({{"x\ny\x07", nullptr}}),
       "unknown variant `x\\x0ay\\x07`, expected"},
      {"non-ASCII domain name", with_domain("\xc3\xa9"), "unknown variant `\\xc3\\xa9`"},
      {"long domain name", with_domain(std::string(60000, 'z')),
       "unknown variant `" + std::string(64, 'z') + "... (60000 bytes)`"},
      {"a 60,000-digit number", with_m(std::string(60000, '9')), "number out of range at line 1 column "},
      {"a huge exponent", with_m("1e999"), "number out of range at line 1 column "},
      {"a huge negative exponent", with_m("-1e999"), "number out of range"},
      {"ten to the 400th", with_m("1" + std::string(400, '0')), "number out of range"},
      {"a long fraction", with_m("0." + std::string(5000, '0') + "1"),
       "invalid type: floating point `0." + std::string(62, '0') + "... (5003 bytes)`, expected u32"},
      {"a long string in an invalid type",
       [] { ordered j = valid_json(); j["merge"] = std::string(60000, 'x'); return j.dump(); }(),
       "invalid type: string \"" + std::string(64, 'x') + "... (60000 bytes)\", expected struct MergeJob"},
      {"a string with control characters in an invalid type",
       [] { ordered j = valid_json(); j["m"] = "1\n2\x1b"; return j.dump(); }(),
       "invalid type: string \"1\\x0a2\\x1b\", expected u32"},
      {"a raw line feed ending a long string",
       [] {
         std::string t = valid_json().dump();
         // The key, its colon and the opening quote take 10 characters, so the insertion lands at
         // the start of the string's content. A raw line feed is not allowed inside a JSON string,
         // and the 60,000 letters before it make the quoted token long enough to be cut.
         return t.insert(t.find("\"job_id\":\"") + 10, std::string(60000, 'y') + "\n");
       }(),
       "last read: '\"" + std::string(63, 'y') + "... ("},
      {"a byte that is no UTF-8",
       [] {
         std::string t = valid_json().dump();
         // The byte is inserted after dumping because dump() itself throws on a string that is not
         // valid UTF-8.
         return t.insert(t.find("\"job_id\":\"") + 10, "\xff");
       }(),
       "invalid string: ill-formed UTF-8 byte; last read: '\"\\xff'"},
      {"a long number with a broken exponent", with_m(std::string(60000, '9') + "ex"),
       "invalid number; expected '+', '-', or digit after exponent; last read: '" + nines +
           "... (60002 bytes)'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse(c.text);
    ASSERT_FALSE(r);
    const std::string line = r.error().line();
    EXPECT_NE(line.find(c.fault), std::string::npos) << line;
    // The JSON library starts its exception messages with this tag, so finding it would mean that
    // a library message had been passed on unchanged.
    EXPECT_EQ(line.find("json.exception"), std::string::npos) << line;
    EXPECT_LE(line.size(), 256u) << line;
    // Bytes from 0x80 up fail on either kind of char: where char is signed they are negative and
    // miss the lower bound, and where it is unsigned they exceed the upper one.
    for (const char ch : line)
      ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << line;
  }
}

TEST(RequestReader, PositionsCountLinesAndColumns) {
  auto r = parse("{\n  \"schema\": \"one\"\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line(), "invalid type: string \"one\", expected u32 at line 2 column 17");
}

}  // namespace
}  // namespace gq::cli
