// fuzz_smoke TARGET CORPUS_DIR [MUTATIONS]: runs one fuzz target's entry point over every file
// of its seed corpus, the empty input, and MUTATIONS (default 300) inputs mutated from the seeds
// by a generator with a fixed seed, so every run feeds the same inputs. A crash, a sanitizer
// report or a failed property ends the process; the input that caused it is written to
// fuzz_smoke-<target>.crash in the working folder, to be replayed with the libFuzzer program.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Under AddressSanitizer a report ends the process without a signal; its death callback saves
// the input instead.
#if defined(__SANITIZE_ADDRESS__)
#define GQ_SMOKE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GQ_SMOKE_SANITIZED 1
#endif
#endif
#ifdef GQ_SMOKE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include "fuzz/smoke_targets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: small, fast and the same on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Bytes that decoders treat specially: zero and all-ones, sign edges, JSON and hex punctuation.
constexpr std::uint8_t interesting_bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff, '0', '9', 'f',  'g',
                                              '"',  '\\', '{',  '}',  '[',  ']',  ',', ':', '\n', '-'};
constexpr std::uint32_t interesting_words[] = {
    0, 1, 2, 63, 64, 65, 255, 256, 0xfffe, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
// Long runs find length limits, deep nesting and numbers too large for their type.
constexpr std::uint8_t run_bytes[] = {'9', '[', '{', 'a', 0x00, 0xff, '0'};
constexpr std::size_t run_lengths[] = {64, 1000, 70000};
constexpr std::size_t max_input = 1 << 20;

void mutate_once(Bytes& b, const std::vector<Bytes>& seeds, Rng& rng) {
  const std::size_t pos = b.empty() ? 0 : rng.below(b.size());
  switch (rng.below(10)) {
    case 0:
      if (!b.empty()) b[pos] ^= static_cast<std::uint8_t>(1u << rng.below(8));
      break;
    case 1:
      if (!b.empty()) b[pos] = interesting_bytes[rng.below(std::size(interesting_bytes))];
      break;
    case 2:
      if (!b.empty()) b[pos] = static_cast<std::uint8_t>(rng.next());
      break;
    case 3: {
      const std::size_t n = 1 + rng.below(8);
      for (std::size_t i = 0; i < n; ++i)
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(rng.next()));
      break;
    }
    case 4:
      if (!b.empty()) {
        const std::size_t n = 1 + rng.below(std::min<std::size_t>(b.size() - pos, b.size() / 4 + 1));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos),
                b.begin() + static_cast<std::ptrdiff_t>(pos + n));
      }
      break;
    case 5:
      if (!b.empty()) {
        const std::size_t n = 1 + rng.below(std::min<std::size_t>(b.size() - pos, 64));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(pos),
                          b.begin() + static_cast<std::ptrdiff_t>(pos + n));
        const std::size_t to = rng.below(b.size() + 1);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(), chunk.end());
      }
      break;
    case 6: {
      // Drawn one by one: the order of a call's arguments is the compiler's choice.
      const std::size_t length = run_lengths[rng.below(std::size(run_lengths))];
      const std::uint8_t value = run_bytes[rng.below(std::size(run_bytes))];
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), length, value);
      break;
    }
    case 7: {
      const Bytes& other = seeds[rng.below(seeds.size())];
      const std::size_t from = other.empty() ? 0 : rng.below(other.size());
      b.resize(pos);
      b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
      break;
    }
    case 8:
      b.resize(pos);
      break;
    default:
      if (b.size() >= 4) {
        const std::size_t at = rng.below(b.size() - 3);
        const std::uint32_t w = interesting_words[rng.below(std::size(interesting_words))];
        for (int i = 0; i < 4; ++i)
          b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w >> (8 * i));
      }
      break;
  }
  if (b.size() > max_input) b.resize(max_input);
}

// The input being run and what to say if it fails, for the crash report. Set before every run,
// only read by the handlers.
const Bytes* current_input = nullptr;
std::string crash_path = "fuzz_smoke.crash";
std::string crash_note;

void write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: plain system calls on buffers prepared before the run.
void save_current_input() {
  write_all(2, crash_note.data(), crash_note.size());
  if (current_input == nullptr) return;
  const int fd = ::open(crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, current_input->data(), current_input->size());
  ::close(fd);
}

extern "C" void on_fatal_signal(int sig) {
  save_current_input();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

const gq::fuzz::SmokeTarget* find_target(std::string_view name) {
  for (const auto& t : gq::fuzz::smoke_targets)
    if (name == t.name) return &t;
  return nullptr;
}

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: fuzz_smoke TARGET CORPUS_DIR [MUTATIONS]\n");
    return 2;
  }
  const gq::fuzz::SmokeTarget* target = find_target(argv[1]);
  if (target == nullptr) {
    std::fprintf(stderr, "fuzz_smoke: no target named %s\n", argv[1]);
    return 2;
  }
  const std::string name = target->name;
  const std::size_t mutations = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 300;

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec || files.empty()) {
    std::fprintf(stderr, "fuzz_smoke: no seed inputs in %s\n", argv[2]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  crash_path = std::string("fuzz_smoke-") + target->name + ".crash";
  std::signal(SIGABRT, on_fatal_signal);
  std::signal(SIGSEGV, on_fatal_signal);
  std::signal(SIGBUS, on_fatal_signal);
  std::signal(SIGFPE, on_fatal_signal);
  std::signal(SIGILL, on_fatal_signal);
#ifdef GQ_SMOKE_SANITIZED
  __sanitizer_set_death_callback(save_current_input);
#endif

  const auto run = [&](const Bytes& input) {
    current_input = &input;
    target->run(input.data(), input.size());
    current_input = nullptr;
  };
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    crash_note = "fuzz_smoke: " + name + " failed on seed " + files[i].filename().string() +
                 "; input written to " + crash_path + "\n";
    run(seeds[i]);
  }
  crash_note = "fuzz_smoke: " + name + " failed on the empty input\n";
  run(Bytes{});

  Rng rng(0x5eed'f022'5a0e'4b1dull ^ name_hash(target->name));
  for (std::size_t i = 0; i < mutations; ++i) {
    Bytes input = seeds[rng.below(seeds.size())];
    const std::size_t steps = 1 + rng.below(4);
    for (std::size_t s = 0; s < steps; ++s) mutate_once(input, seeds, rng);
    crash_note = "fuzz_smoke: " + name + " failed on mutation " + std::to_string(i) + "; input written to " +
                 crash_path + "\n";
    run(input);
  }
  std::printf("fuzz_smoke %s: %zu seeds, the empty input and %zu mutations ran clean\n", target->name,
              seeds.size(), mutations);
  return 0;
}
