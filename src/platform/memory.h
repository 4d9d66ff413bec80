#pragma once
// How much memory this process may use, and the end of a process whose allocation failed.
//
// Limits, each absent when unlimited or unreadable:
//   physical       the machine's memory (MemTotal of /proc/meminfo);
//   cgroup         the memory cgroup's limit, the smallest along the process's cgroup path up to
//                  the root (v2 memory.max, else v1 memory.limit_in_bytes);
//   address space  the soft RLIMIT_AS;
//   data           the soft RLIMIT_DATA (private writable mappings, the heap and large blocks).
// Free memory of the moment is deliberately not a limit: it changes with every other process,
// and a refusal that depends on it would refuse a job that fits when the machine calms down.
//
// An allocation that fails throws std::bad_alloc, from the pool's workers too: the pool hands
// an exception thrown in a task to the thread that started the parallel loop. The command entry
// turns it into its error value at one place. `install_out_of_memory_handler` covers what cannot
// reach that place (a failure inside a function that may not throw, or after the command).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gq::platform {

inline constexpr const char* out_of_memory_message = "out of memory: an allocation failed";

enum class MemoryLimitKind : std::uint8_t { Physical, Cgroup, AddressSpace, Data };

// "physical memory", "cgroup memory limit", "address-space limit", "data-segment limit".
std::string_view memory_limit_name(MemoryLimitKind kind);

struct MemoryLimits {
  std::optional<std::uint64_t> physical;
  std::optional<std::uint64_t> cgroup;
  std::optional<std::uint64_t> address_space;
  std::optional<std::uint64_t> data;
  friend bool operator==(const MemoryLimits&, const MemoryLimits&) = default;
};

// The limits in force now, read from the system (or the test override below).
MemoryLimits read_memory_limits();

// Replaces what `read_memory_limits` returns until called again with nullopt. For tests that
// run a command under made-up limits; never called by the prover itself.
void set_memory_limits_for_testing(std::optional<MemoryLimits> limits);

// The parts of the readings that take text, exposed for tests.
// MemTotal of a /proc/meminfo text, in bytes.
std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo);
// A memory.max or memory.limit_in_bytes text: bytes, or nullopt for "max", for the v1 stand-in
// for no limit (2^63 rounded down to a page) and for anything that is not a number.
std::optional<std::uint64_t> parse_cgroup_memory_limit(std::string_view text);
// The cgroup paths of a /proc/self/cgroup text: the v2 path ("0::/x") and the v1 path of the
// hierarchy that carries the memory controller ("4:memory:/x" or "4:cpu,memory:/x").
struct CgroupPaths {
  std::optional<std::string> v2;
  std::optional<std::string> v1_memory;
  friend bool operator==(const CgroupPaths&, const CgroupPaths&) = default;
};
CgroupPaths parse_proc_cgroup(std::string_view text);

// From now on, an exception std::bad_alloc that ends the process through std::terminate writes
// `line` (static storage, newline included) to standard error and exits with status 1 instead
// of aborting; any other reason to terminate goes on to the handler that was installed before.
void install_out_of_memory_handler(const char* line);

}  // namespace gq::platform
