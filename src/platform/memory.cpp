/*
 * Finds the memory limits that apply to this process and ends it with a plain message when an
 * allocation failure reaches std::terminate. Limits come from /proc, the cgroup files and
 * getrlimit; each source that cannot be read or sets no limit yields an empty optional, so one
 * failed reading does not spoil the others. The text parsers do no I/O of their own. A test
 * override, guarded by a mutex, replaces the whole set of readings.
 */
#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>

namespace gq::platform {
namespace {

// The v1 controller writes its "no limit" as the largest page count it holds, in bytes; values
// from here on are no limit on any machine this runs on.
constexpr std::uint64_t no_limit_from = std::uint64_t{1} << 62;

std::mutex override_mutex;
std::optional<MemoryLimits> limits_override;

// Reads to the end of the stream rather than asking for a size, since /proc files report a size of
// zero.
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Accepts decimal digits only and must use up the whole text: "12x", "max", an empty text and a
// value beyond 64 bits all give nullopt.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Absent means unlimited, so the other side wins; the result is absent only when both are.
std::optional<std::uint64_t> smaller(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

// The smallest limit in `file` of the cgroup directory `path` (below `mount`) and its ancestors.
std::optional<std::uint64_t> cgroup_limit_along(const std::string& mount, std::string path,
                                                const char* file) {
  std::optional<std::uint64_t> limit;
  // For "/a/b" this reads the file in mount/a/b, then mount/a, then the mount itself, because an
  // ancestor's limit binds its descendants too. A level whose file is missing is skipped.
  for (;;) {
    const std::string dir = path == "/" ? mount : mount + path;
    if (auto text = read_text(dir + "/" + file)) limit = smaller(limit, parse_cgroup_memory_limit(*text));
    if (path == "/" || path.empty()) break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return limit;
}

std::optional<std::uint64_t> cgroup_limit() {
  auto text = read_text("/proc/self/cgroup");
  if (!text) return std::nullopt;
  const CgroupPaths paths = parse_proc_cgroup(*text);
  // A host may mount both cgroup versions, so both are consulted and the tighter limit holds.
  std::optional<std::uint64_t> limit;
  if (paths.v2) limit = smaller(limit, cgroup_limit_along("/sys/fs/cgroup", *paths.v2, "memory.max"));
  if (paths.v1_memory)
    limit = smaller(limit,
                    cgroup_limit_along("/sys/fs/cgroup/memory", *paths.v1_memory, "memory.limit_in_bytes"));
  return limit;
}

std::optional<std::uint64_t> soft_rlimit(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(r.rlim_cur);
}

const char* out_of_memory_line = nullptr;
std::terminate_handler next_handler = nullptr;

// Rethrowing the current exception is how its type is found; there is none when std::terminate was
// called directly. For std::bad_alloc, write and _exit bypass stdio buffers and exit handlers.
// Other exceptions are swallowed here so that control reaches the earlier handler.
[[noreturn]] void terminate_on_out_of_memory() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      // Nothing here allocates: the memory is short.
      const std::size_t n = std::strlen(out_of_memory_line);
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, out_of_memory_line, n);
      ::_exit(1);
    } catch (...) {
    }
  }
  if (next_handler != nullptr) next_handler();
  // Reached when there is no earlier handler or it returns, as a terminate handler must not
  // return.
  std::abort();
}

}  // namespace

std::string_view memory_limit_name(MemoryLimitKind kind) {
  switch (kind) {
    case MemoryLimitKind::Physical:
      return "physical memory";
    case MemoryLimitKind::Cgroup:
      return "cgroup memory limit";
    case MemoryLimitKind::AddressSpace:
      return "address-space limit";
    case MemoryLimitKind::Data:
      return "data-segment limit";
  }
  return "memory limit";
}

std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo) {
  constexpr std::string_view key = "MemTotal:";
  for (std::size_t at = 0; at < meminfo.size();) {
    // find gives npos on a last line without a newline; the minimum clamps it to the end of the
    // text, and `at` then passes the size and ends the loop.
    const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line = trim(line.substr(key.size()));
    // "MemTotal:  16384 kB" is trimmed to "16384 kB", loses its three-character suffix and yields
    // 16384 * 1024 = 16777216 bytes.
    if (!line.ends_with(" kB")) return std::nullopt;
    const auto kib = parse_number(trim(line.substr(0, line.size() - 3)));
    // A larger count would wrap around in the multiplication and pass for a small limit.
    if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
    return *kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_cgroup_memory_limit(std::string_view text) {
  // The kernel ends the value with a newline, which parse_number would reject, hence the trim.
  const auto v = parse_number(trim(text));
  if (!v || *v >= no_limit_from) return std::nullopt;
  return v;
}

CgroupPaths parse_proc_cgroup(std::string_view text) {
  CgroupPaths paths;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // hierarchy-id:controller-list:path; the path may itself hold colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    // "4:cpu,memory:/x" splits into id "4", controllers "cpu,memory" and path "/x".
    const std::string_view id = line.substr(0, first),
                           controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (path.empty() || path.front() != '/') continue;
    // The v2 entry is the one with id 0 and no controllers.
    if (id == "0" && controllers.empty()) {
      paths.v2 = path;
      continue;
    }
    // Compares whole names between commas, so a longer name that merely contains "memory" does not
    // match. With "cpu,memory", c goes 0, 4, 11 and stops past the size of 10.
    for (std::size_t c = 0; c <= controllers.size();) {
      const std::size_t comma = std::min(controllers.find(',', c), controllers.size());
      if (controllers.substr(c, comma - c) == "memory") paths.v1_memory = path;
      c = comma + 1;
    }
  }
  return paths;
}

MemoryLimits read_memory_limits() {
  {
    const std::lock_guard lock(override_mutex);
    // An override is returned whole: its absent fields mean no limit and are not filled in from
    // the system.
    if (limits_override) return *limits_override;
  }
  MemoryLimits limits;
  if (auto meminfo = read_text("/proc/meminfo")) limits.physical = parse_meminfo_total(*meminfo);
  limits.cgroup = cgroup_limit();
  limits.address_space = soft_rlimit(RLIMIT_AS);
  limits.data = soft_rlimit(RLIMIT_DATA);
  return limits;
}

void set_memory_limits_for_testing(std::optional<MemoryLimits> limits) {
  const std::lock_guard lock(override_mutex);
  limits_override = limits;
}

void install_out_of_memory_handler(const char* line) {
  // Stored before the handler is installed, so the handler finds it set. Only the pointer is kept.
  out_of_memory_line = line;
  const std::terminate_handler previous = std::set_terminate(terminate_on_out_of_memory);
  // On a second call the previous handler is this one; keeping it as the next would make it call
  // itself without end.
  if (previous != terminate_on_out_of_memory) next_handler = previous;
}

}  // namespace gq::platform
