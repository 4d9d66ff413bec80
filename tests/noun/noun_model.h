#pragma once
// A naive model of nouns for tests: a tree of shared pointers with atoms as minimal
// little-endian byte strings, and a jam and decoder written straight from the definition of the
// bit stream (recursive, quadratic search for earlier equal nouns). It is the oracle the library
// is compared with; it is meant for small nouns only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "noun/atom.h"
#include "noun/cue_error.h"
#include "noun/noun.h"
#include "noun/noun_slab.h"

namespace gq::noun::test {

struct Model;
using ModelPtr = std::shared_ptr<const Model>;

struct Model {
  bool cell = false;
  std::vector<std::uint8_t> atom;  // little-endian, no trailing zero byte
  ModelPtr head, tail;
};

inline ModelPtr model_atom(std::vector<std::uint8_t> bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  auto m = std::make_shared<Model>();
  m->atom = std::move(bytes);
  return m;
}
inline ModelPtr model_atom_u64(std::uint64_t v) {
  std::vector<std::uint8_t> bytes;
  for (; v != 0; v >>= 8) bytes.push_back(static_cast<std::uint8_t>(v));
  return model_atom(std::move(bytes));
}
inline ModelPtr model_cell(ModelPtr h, ModelPtr t) {
  auto m = std::make_shared<Model>();
  m->cell = true;
  m->head = std::move(h);
  m->tail = std::move(t);
  return m;
}

inline bool model_equal(const ModelPtr& a, const ModelPtr& b) {
  if (a == b) return true;
  if (a->cell != b->cell) return false;
  if (!a->cell) return a->atom == b->atom;
  return model_equal(a->head, b->head) && model_equal(a->tail, b->tail);
}

inline std::uint64_t model_bit_length(const std::vector<std::uint8_t>& atom) {
  if (atom.empty()) return 0;
  std::uint64_t top = atom.back(), bits = 0;
  while (top != 0) ++bits, top >>= 1;
  return 8 * (atom.size() - 1) + bits;
}

// Bits as a string of '0' and '1' in stream order.
using Bits = std::string;

inline void bits_of_number(Bits& out, const std::vector<std::uint8_t>& atom, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) out += ((atom[i / 8] >> (i % 8)) & 1) ? '1' : '0';
}

// The prefix announcing b >= 1 value bits: c zeros (c the bit length of b), a one, the low
// c - 1 bits of b.
inline Bits length_prefix(std::uint64_t b) {
  std::uint64_t c = 0;
  for (std::uint64_t x = b; x != 0; x >>= 1) ++c;
  Bits out(c, '0');
  out += '1';
  for (std::uint64_t i = 0; i + 1 < c; ++i) out += ((b >> i) & 1) ? '1' : '0';
  return out;
}

// The length code of an atom, from its definition.
inline Bits length_code(const std::vector<std::uint8_t>& atom) {
  const std::uint64_t b = model_bit_length(atom);
  if (b == 0) return "1";
  Bits out = length_prefix(b);
  bits_of_number(out, atom, b);
  return out;
}
inline Bits length_code_u64(std::uint64_t v) { return length_code(model_atom_u64(v)->atom); }

inline std::vector<std::uint8_t> bits_to_bytes(const Bits& bits) {
  std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  return bytes;
}

// Jam by the definition: pre-order, heads first; a noun equal to an earlier one refers back to
// its first position unless it is an atom not longer than that position.
inline Bits model_jam_bits(const ModelPtr& root) {
  Bits out;
  std::vector<std::pair<ModelPtr, std::uint64_t>> seen;
  auto walk = [&](auto&& self, const ModelPtr& m) -> void {
    for (const auto& [earlier, pos] : seen) {
      if (!model_equal(earlier, m)) continue;
      std::uint64_t pos_bits = 0;
      for (std::uint64_t x = pos; x != 0; x >>= 1) ++pos_bits;
      if (!m->cell && pos_bits >= model_bit_length(m->atom)) {
        out += "0" + length_code(m->atom);
      } else {
        out += "11" + length_code_u64(pos);
      }
      return;
    }
    seen.emplace_back(m, out.size());
    if (m->cell) {
      out += "10";
      self(self, m->head);
      self(self, m->tail);
    } else {
      out += "0" + length_code(m->atom);
    }
  };
  walk(walk, root);
  return out;
}
inline std::vector<std::uint8_t> model_jam(const ModelPtr& root) {
  return bits_to_bytes(model_jam_bits(root));
}

// What the decoder saw of a stream's structure.
struct ModelDecode {
  ModelPtr noun;
  std::uint64_t items = 0;           // atoms, cells and back-references
  std::uint64_t max_depth = 0;       // the root item is at depth 1
  std::uint64_t max_atom_bytes = 0;  // by the announced bit length
};

// Decodes a stream recursively; nullopt on any malformation. Stops descending below
// `depth_cap` (and fails) so that it cannot recurse without bound.
inline std::optional<ModelDecode> model_decode(const std::vector<std::uint8_t>& bytes,
                                               std::uint64_t depth_cap) {
  const std::uint64_t total = 8 * bytes.size();
  std::uint64_t pos = 0;
  auto bit = [&](std::optional<int>& b) {
    if (pos >= total) return false;
    b = (bytes[pos / 8] >> (pos % 8)) & 1;
    ++pos;
    return true;
  };
  auto read_number = [&](std::uint64_t count, std::vector<std::uint8_t>& out) {
    if (count > total - pos) return false;
    out.assign((count + 7) / 8, 0);
    for (std::uint64_t i = 0; i < count; ++i, ++pos)
      if ((bytes[pos / 8] >> (pos % 8)) & 1) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return true;
  };
  auto read_code = [&](std::vector<std::uint8_t>& value, std::uint64_t& announced) {
    std::uint64_t c = 0;
    std::optional<int> b;
    while (true) {
      if (!bit(b)) return false;
      if (*b == 1) break;
      if (++c > 64) return false;
    }
    if (c == 0) {
      value.clear();
      announced = 0;
      return true;
    }
    std::vector<std::uint8_t> low;
    if (!read_number(c - 1, low)) return false;
    std::uint64_t len = std::uint64_t{1} << (c - 1);
    for (std::uint64_t i = 0; i + 1 < c; ++i)
      if ((low[i / 8] >> (i % 8)) & 1) len |= std::uint64_t{1} << i;
    announced = len;
    if (!read_number(len, value)) return false;
    while (!value.empty() && value.back() == 0) value.pop_back();
    return true;
  };
  ModelDecode result;
  std::map<std::uint64_t, ModelPtr> finished;
  bool ok = true;
  auto item = [&](auto&& self, std::uint64_t depth) -> ModelPtr {
    if (!ok) return nullptr;
    if (depth > depth_cap) return ok = false, nullptr;
    ++result.items;
    result.max_depth = std::max(result.max_depth, depth);
    const std::uint64_t start = pos;
    std::optional<int> b;
    if (!bit(b)) return ok = false, nullptr;
    std::vector<std::uint8_t> value;
    std::uint64_t announced = 0;
    if (*b == 0) {
      if (!read_code(value, announced)) return ok = false, nullptr;
      result.max_atom_bytes = std::max(result.max_atom_bytes, (announced + 7) / 8);
      ModelPtr m = model_atom(value);
      finished[start] = m;
      return m;
    }
    if (!bit(b)) return ok = false, nullptr;
    if (*b == 0) {
      ModelPtr h = self(self, depth + 1);
      ModelPtr t = self(self, depth + 1);
      if (!ok) return nullptr;
      ModelPtr m = model_cell(h, t);
      finished[start] = m;
      return m;
    }
    if (!read_code(value, announced) || value.size() > 8) return ok = false, nullptr;
    std::uint64_t target = 0;
    for (std::size_t i = 0; i < value.size(); ++i) target |= std::uint64_t{value[i]} << (8 * i);
    const auto it = finished.find(target);
    if (it == finished.end()) return ok = false, nullptr;
    return it->second;
  };
  result.noun = item(item, 1);
  if (!ok) return std::nullopt;
  return result;
}

// Builds the model in a slab; memory is shared exactly where the model shares pointers.
inline Noun model_to_noun(NounSlab& slab, const ModelPtr& root) {
  std::map<const Model*, Noun> built;
  auto build = [&](auto&& self, const ModelPtr& m) -> Noun {
    if (auto it = built.find(m.get()); it != built.end()) return it->second;
    const Noun n = m->cell ? make_cell(slab, self(self, m->head), self(self, m->tail))
                           : atom_from_le_bytes(slab, m->atom);
    built.emplace(m.get(), n);
    return n;
  };
  return build(build, root);
}

// The model of a (small) noun; memory shared in the noun is shared in the model.
inline ModelPtr noun_to_model(Noun root) {
  const NounSpace space;
  std::map<std::uint64_t, ModelPtr> built;
  auto walk = [&](auto&& self, Noun n) -> ModelPtr {
    if (n.is_direct()) return model_atom_u64(n.raw());
    if (auto it = built.find(n.raw()); it != built.end()) return it->second;
    ModelPtr m;
    if (n.is_cell()) {
      m = model_cell(self(self, cell_head(n, space)), self(self, cell_tail(n, space)));
    } else {
      const auto view = atom_bytes(n, space).span();
      m = model_atom({view.begin(), view.end()});
    }
    built.emplace(n.raw(), m);
    return m;
  };
  return walk(walk, root);
}

// Random nouns that favour the cases jam cares about: repeated values (shared or stored apart),
// atoms around word boundaries and long atoms.
class ModelGenerator {
 public:
  explicit ModelGenerator(std::uint64_t seed) : rng_(seed) {}

  ModelPtr atom() {
    switch (pick(8)) {
      case 0:
        return model_atom_u64(pick(4));
      case 1:
        return model_atom_u64(rng_() >> pick(64));
      case 2:
        return model_atom_u64((std::uint64_t{1} << 63) - pick(2));  // 2^63 - 1, 2^63 - 2
      case 3:
        return model_atom_u64((std::uint64_t{1} << 63) + pick(2));  // indirect, one word
      case 4:
        return model_atom_u64(~std::uint64_t{0} - pick(2));
      case 5:
        return bytes_atom(8 + pick(2) + pick(16));  // 64 .. 200 bits
      case 6:
        return bytes_atom(pick(4) == 0 ? 100 + pick(2000) : 1 + pick(40));
      default:
        return model_atom_u64(pick(300));
    }
  }

  // A noun of about `size` nodes; with `sharing`, sub-nouns are often reused.
  ModelPtr noun(std::uint64_t size, bool sharing) {
    std::vector<ModelPtr> pool;
    auto make = [&](auto&& self, std::uint64_t budget) -> ModelPtr {
      if (sharing && !pool.empty() && pick(4) == 0) {
        const ModelPtr& old = pool[pick(pool.size())];
        // The same node, or an equal one stored apart (when its tree is small).
        return pick(2) == 0 || tree_size(old, 64) > 64 ? old : copy(old);
      }
      ModelPtr m;
      if (budget <= 1 || pick(6) == 0) {
        m = atom();
      } else {
        const std::uint64_t left = 1 + pick(budget - 1);
        ModelPtr h = self(self, left);
        m = model_cell(std::move(h), self(self, budget - left));
      }
      pool.push_back(m);
      return m;
    };
    return make(make, size);
  }

  std::uint64_t pick(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  std::mt19937_64& rng() { return rng_; }

 private:
  ModelPtr bytes_atom(std::uint64_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
    if (!bytes.empty() && bytes.back() == 0) bytes.back() = 1;
    return model_atom(std::move(bytes));
  }
  // The number of nodes of the tree, or a number above `cap` when it has more.
  static std::uint64_t tree_size(const ModelPtr& m, std::uint64_t cap) {
    if (!m->cell) return 1;
    if (cap < 3) return cap + 1;
    const std::uint64_t h = tree_size(m->head, cap - 1);
    if (h > cap - 1) return cap + 1;
    return 1 + h + tree_size(m->tail, cap - 1 - h);
  }
  static ModelPtr copy(const ModelPtr& m) {
    if (!m->cell) return model_atom(m->atom);
    return model_cell(copy(m->head), copy(m->tail));
  }

  std::mt19937_64 rng_;
};

// A refusal of cue_with_limits in a few words, for failure messages.
inline std::string describe(const GuardedCueError& e) {
  using G = GuardedCueError;
  if (const auto* v = std::get_if<G::LimitExceeded>(&e.value))
    return "LimitExceeded(" + std::string(v->label) + ")";
  if (const auto* v = std::get_if<G::JammedLengthExceeded>(&e.value))
    return "JammedLengthExceeded(" + std::to_string(v->actual) + " over " + std::to_string(v->limit) + ")";
  if (const auto* v = std::get_if<G::Cue>(&e.value)) return "Cue(" + std::string(debug_name(v->error)) + ")";
  return std::holds_alternative<G::CuePanic>(e.value) ? "CuePanic" : "NonCanonicalJam";
}

}  // namespace gq::noun::test
