#include "noun/jam.h"

#include <bit>
#include <cstring>
#include <limits>
#include <random>

#include "noun/atom.h"
#include "noun/detail/bit_writer.h"
#include "noun/detail/word_map.h"

namespace gq::noun {
namespace {

std::uint64_t mix64(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9;
  z ^= z >> 27;
  z *= 0x94d049bb133111eb;
  z ^= z >> 31;
  return z;
}

// A secret per-process seed for the value hashes below. Jammed nouns may come from outside (the
// re-jam of decoded input), and a fixed hash would let a crafted input pile its values into one
// probe chain. Output bytes never depend on it.
std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 0;
    try {
      std::random_device device;
      s = (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
    }
    s ^= mix64(reinterpret_cast<std::uintptr_t>(&s));
    return s | (std::uint64_t{1} << 63);
  }();
  return seed;
}

// Jam finds repeated values by interning: a first pass gives every cell and indirect atom a
// value id (equal values, equal ids), so that the write pass finds an earlier equal noun with
// one lookup, whatever the sharing of the memory. A value's key is its word for a direct atom
// and value_flag | id otherwise; a cell's id is interned on the keys of its head and tail.
//
// While a jam runs, the high half of each visited header (bits 32..63, otherwise always 0)
// holds the noun's id + 1: the memory is being read anyway, where a map from addresses would
// cost a cache miss per noun. The destructor clears them again, whatever happened.
class Jammer {
 public:
  explicit Jammer(const NounSpace& space) : space_(space), seed_(process_hash_seed()), out_(65536) {
    slots_.assign(1024, 0);
  }
  Jammer(const Jammer&) = delete;
  Jammer& operator=(const Jammer&) = delete;
  ~Jammer() {
    for (std::uint64_t* header : visited_) *header &= 0xFFFFFFFF;
  }

  std::vector<std::uint8_t> run(Noun root) {
    intern_all(root);
    write_all(root);
    return out_.finish();
  }

 private:
  static constexpr std::uint64_t value_flag = std::uint64_t{1} << 63;
  static constexpr std::uint64_t no_position = std::numeric_limits<std::uint64_t>::max();
  // Direct atoms below this find their first position by index rather than through a map.
  static constexpr std::uint64_t small_atoms = 4096;

  // A value in the hash table.
  struct Value {
    std::uint64_t hash;
    std::uint64_t a;  // cell: head key; atom: address of its memory
    std::uint64_t b;  // cell: tail key; atom: ~0
    std::uint64_t id;
  };
  // The first cell over a value, recorded with that value: the cell's other key, its id, and
  // whether the value was its tail (1) or its head (2); role 0 when there is none yet.
  struct Parent {
    std::uint64_t other = 0;
    std::uint32_t id = 0;
    std::uint32_t role = 0;
  };

  // The id + 1 kept in a header, 0 when the noun was not visited yet.
  static std::uint64_t stored_id(const std::uint64_t* memory) { return memory[0] >> 32; }

  std::uint64_t key_of(Noun x) const {
    if (x.is_direct()) return x.raw();
    return value_flag | (stored_id(pointer_memory(x, space_)) - 1);
  }

  // Registers the header before writing it: if the registration cannot allocate, the header is
  // untouched, so the destructor's clean-up covers every header that holds an id.
  void mark(std::uint64_t* memory, std::uint64_t id) {
    visited_.push_back(memory);
    memory[0] = (memory[0] & 0xFFFFFFFF) | ((id + 1) << 32);
  }

  // Pass 1: post-order over the memory graph, each pointer noun's memory visited once.
  void intern_all(Noun root) {
    if (root.is_direct()) return;
    struct Item {
      Noun x;
      bool children_done;
    };
    std::vector<Item> stack{{root, false}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      std::uint64_t* memory = pointer_memory(item.x, space_);
      if (stored_id(memory) != 0) continue;
      if (item.x.is_indirect()) {
        mark(memory, intern_atom(memory));
        continue;
      }
      const Noun head(memory[1]);
      const Noun tail(memory[2]);
      if (!item.children_done) {
        const bool head_todo = head.is_pointer() && stored_id(pointer_memory(head, space_)) == 0;
        const bool tail_todo = tail.is_pointer() && stored_id(pointer_memory(tail, space_)) == 0;
        if (head_todo || tail_todo) {
          stack.push_back({item.x, true});
          if (tail_todo) stack.push_back({tail, false});
          if (head_todo) stack.push_back({head, false});
          continue;
        }
      }
      mark(memory, intern_cell(key_of(head), key_of(tail)));
    }
  }

  // A cell's id. Most values are the child of just one distinct cell value (a list's tail, a
  // tree's subtrees), so the first cell over a value is recorded with that value: the pivot, its
  // tail when that is a pointer noun, else its head. Only later cells over the same pivot, and
  // cells of two direct atoms, go through the hash table.
  std::uint64_t intern_cell(std::uint64_t head_key, std::uint64_t tail_key) {
    const bool tail_pivot = (tail_key & value_flag) != 0;
    if (tail_pivot || (head_key & value_flag) != 0) {
      Parent& first = parents_[(tail_pivot ? tail_key : head_key) & ~value_flag];
      const std::uint64_t other = tail_pivot ? head_key : tail_key;
      const std::uint32_t role = tail_pivot ? 1 : 2;
      if (first.role == 0) {
        first = Parent{other, static_cast<std::uint32_t>(parents_.size()), role};
        return new_id();  // invalidates `first`
      }
      if (first.role == role && first.other == other) return first.id;
    }
    return intern(Value{mix64(mix64(head_key ^ seed_) ^ tail_key), head_key, tail_key, 0});
  }

  std::uint64_t intern_atom(const std::uint64_t* memory) {
    const std::uint64_t size = memory[1];
    std::uint64_t hash = mix64(seed_ ^ size ^ 0x5bd1e9955bd1e995);
    for (std::uint64_t i = 0; i < size; ++i) hash = mix64(hash ^ memory[2 + i]);
    return intern(Value{hash, address(memory), ~std::uint64_t{0}, 0});
  }

  static std::uint64_t address(const std::uint64_t* memory) {
    return reinterpret_cast<std::uint64_t>(memory);
  }

  bool same_value(const Value& v, const Value& w) const {
    if (v.hash != w.hash || v.b != w.b) return false;
    if (v.b != ~std::uint64_t{0}) return v.a == w.a;  // cells: same head and tail keys
    const auto* x = reinterpret_cast<const std::uint64_t*>(v.a);
    const auto* y = reinterpret_cast<const std::uint64_t*>(w.a);
    return x[1] == y[1] && std::memcmp(x + 2, y + 2, 8 * x[1]) == 0;
  }

  std::uint64_t new_id() {
    GQ_CHECK(parents_.size() < 0xFFFFFFFE, "jam: too many distinct values");
    parents_.emplace_back();
    return parents_.size() - 1;
  }

  // The id of the value, a new one when it was not seen before. A slot holds the table index + 1
  // in its low half and the high half of the value's hash, so most mismatches cost no further
  // read.
  std::uint64_t intern(Value v) {
    if (4 * (table_.size() + 1) >= 3 * slots_.size()) grow();
    const std::uint64_t mask = slots_.size() - 1;
    const std::uint64_t tag = v.hash & 0xFFFFFFFF00000000;
    for (std::uint64_t i = v.hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t s = slots_[i];
      if (s == 0) {
        v.id = new_id();
        table_.push_back(v);
        slots_[i] = tag | table_.size();
        return v.id;
      }
      if ((s & 0xFFFFFFFF00000000) == tag) {
        const Value& w = table_[(s & 0xFFFFFFFF) - 1];
        if (same_value(w, v)) return w.id;
      }
    }
  }

  void grow() {
    std::vector<std::uint64_t> slots(2 * slots_.size(), 0);
    const std::uint64_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < table_.size(); ++k) {
      const std::uint64_t hash = table_[k].hash;
      std::uint64_t i = hash & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = (hash & 0xFFFFFFFF00000000) | (k + 1);
    }
    slots_ = std::move(slots);
  }

  // Pass 2: the items in pre-order, heads first.
  void write_all(Noun root) {
    first_position_.assign(parents_.size(), no_position);
    small_positions_.assign(small_atoms, no_position);
    std::vector<Noun> stack{root};
    while (!stack.empty()) {
      const Noun x = stack.back();
      stack.pop_back();
      const std::uint64_t here = out_.position();
      std::uint64_t earlier = no_position;
      if (x.is_direct() && x.raw() < small_atoms) {
        std::uint64_t& first = small_positions_[x.raw()];
        earlier = first;
        if (first == no_position) first = here;
      } else if (x.is_direct()) {
        const std::uint64_t key = mix64(x.raw() ^ seed_);  // nonzero: seed has bit 63 set
        if (const std::uint64_t* p = direct_positions_.find(key)) {
          earlier = *p;
        } else {
          direct_positions_.insert_new(key, here);
        }
      } else {
        std::uint64_t& first = first_position_[key_of(x) & ~value_flag];
        earlier = first;
        if (first == no_position) first = here;
      }
      if (earlier == no_position) {
        if (x.is_cell()) {
          out_.write(1, 2);  // bits 1, 0
          const std::uint64_t* memory = cell_memory(x, space_);
          stack.push_back(Noun(memory[2]));
          stack.push_back(Noun(memory[1]));
        } else {
          write_atom(x);
        }
      } else if (x.is_atom() && std::bit_width(earlier) >= atom_bit_length(x, space_)) {
        write_atom(x);
      } else {
        out_.write(3, 2);  // bits 1, 1
        write_length_code_word(earlier);
      }
    }
  }

  // The length prefix of a value of `bits` >= 1 bits: c zeros, a one, the low c - 1 bits of bits.
  void write_length_prefix(std::uint64_t bits) {
    const unsigned c = static_cast<unsigned>(std::bit_width(bits));
    out_.write(0, c);
    out_.write(1, 1);
    out_.write(bits & ((std::uint64_t{1} << (c - 1)) - 1), c - 1);
  }

  void write_length_code_word(std::uint64_t value) {
    if (value == 0) {
      out_.write(1, 1);
      return;
    }
    const unsigned bits = static_cast<unsigned>(std::bit_width(value));
    write_length_prefix(bits);
    out_.write(value, bits);
  }

  void write_atom(Noun atom) {
    out_.write(0, 1);
    if (atom.is_direct()) {
      write_length_code_word(atom.raw());
      return;
    }
    const std::uint64_t* memory = indirect_memory(atom, space_);
    const std::uint64_t bits = atom_bit_length(atom, space_);
    write_length_prefix(bits);
    out_.write_words(memory + 2, bits);
  }

  const NounSpace& space_;
  std::uint64_t seed_;
  detail::BitWriter out_;
  std::vector<std::uint64_t*> visited_;         // headers holding an id
  std::vector<Parent> parents_;                 // by value id
  std::vector<Value> table_;                    // the values in the hash table
  std::vector<std::uint64_t> slots_;            // the hash table, see intern()
  std::vector<std::uint64_t> first_position_;   // by value id
  std::vector<std::uint64_t> small_positions_;  // by small direct atom
  detail::WordMap direct_positions_{1024};      // other direct atoms, mixed -> first position
};

}  // namespace

std::vector<std::uint8_t> jam(Noun noun, const NounSpace& space) { return Jammer(space).run(noun); }

}  // namespace gq::noun
