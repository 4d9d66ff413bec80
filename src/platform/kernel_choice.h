#pragma once
// The run-time choice among the kernels of one family.
//
// A family is a table type `T`: a struct of function pointers with one signature each, plus
// `name` (the instruction set's name, as isa_name gives it) and `isa` (what the host must run).
// Each kernel file defines the table of its instruction set; the family's dispatch file lists
// them, narrowest first (the portable table first: always compiled, the oracle of the others),
// in a `KernelChoice`. `active()` gives the widest table the host runs, named once in the log at
// debug level. It is meant to be asked once per whole kernel call (a strip or pass of a
// transform, a batch of rows to hash, a window of quotient rows), never per element.
//
// Tests run each kernel through `ScopedKernelForTesting` (one family, by name) or
// platform::ScopedIsaCapForTesting (every family at once).

#include <atomic>
#include <concepts>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/check.h"
#include "platform/isa.h"
#include "platform/log.h"

namespace gq::platform {

template <class T>
concept KernelTable = requires(const T& t) {
  { t.name } -> std::convertible_to<std::string_view>;
  { t.isa } -> std::convertible_to<Isa>;
};

template <KernelTable T>
class KernelChoice {
 public:
  // `family` names the choice in the log; `tables` holds every compiled table, narrowest first.
  constexpr KernelChoice(std::string_view family, std::span<const T* const> tables)
      : family_(family), tables_(tables) {}
  KernelChoice(const KernelChoice&) = delete;
  KernelChoice& operator=(const KernelChoice&) = delete;

  std::string_view family() const { return family_; }

  // Every compiled table, narrowest first.
  std::span<const T* const> compiled() const { return tables_; }

  // The compiled tables the host runs, narrowest first.
  std::vector<const T*> runnable() const {
    std::vector<const T*> out;
    for (const T* t : tables_)
      if (host_supports(t->isa)) out.push_back(t);
    return out;
  }

  // The table of that name, or null when this build has none.
  const T* find(std::string_view name) const {
    for (const T* t : tables_)
      if (t->name == name) return t;
    return nullptr;
  }

  // The table a test chose, else the widest whose instruction set is enabled. The choice is
  // kept until a test hook changes what is enabled.
  const T& active() const {
    const unsigned epoch = detail::kernel_choice_epoch() + 1;  // 0: nothing kept yet
    if (kept_epoch_.load(std::memory_order_acquire) == epoch) return *kept_.load(std::memory_order_relaxed);
    const T* chosen = forced_.load(std::memory_order_acquire);
    if (chosen == nullptr) {
      chosen = tables_.front();
      for (const T* t : tables_)
        if (isa_enabled(t->isa)) chosen = t;
    }
    kept_.store(chosen, std::memory_order_relaxed);
    kept_epoch_.store(epoch, std::memory_order_release);
    std::call_once(logged_, [&] { GQ_EVENT(Debug, "gq::kernels", "{} kernel: {}", family_, chosen->name); });
    return *chosen;
  }

  // For ScopedKernelForTesting: the previous choice, replaced by `table` (null: none).
  const T* force_for_testing(const T* table) const {
    const T* previous = forced_.exchange(table, std::memory_order_acq_rel);
    detail::kernel_choice_changed();
    return previous;
  }

 private:
  std::string_view family_;
  std::span<const T* const> tables_;
  mutable std::atomic<const T*> forced_{nullptr};
  mutable std::atomic<const T*> kept_{nullptr};
  mutable std::atomic<unsigned> kept_epoch_{0};
  mutable std::once_flag logged_;
};

// Test hook: while it lives, `choice.active()` is the table of that name, which must be compiled
// and run on this host. Not nestable across threads.
template <KernelTable T>
class ScopedKernelForTesting {
 public:
  ScopedKernelForTesting(const KernelChoice<T>& choice, std::string_view name) : choice_(choice) {
    const T* table = choice.find(name);
    GQ_CHECK(table != nullptr, "no kernel of that name in this build");
    GQ_CHECK(host_supports(table->isa), "this processor cannot run that kernel");
    previous_ = choice.force_for_testing(table);
  }
  ~ScopedKernelForTesting() { choice_.force_for_testing(previous_); }
  ScopedKernelForTesting(const ScopedKernelForTesting&) = delete;
  ScopedKernelForTesting& operator=(const ScopedKernelForTesting&) = delete;

 private:
  const KernelChoice<T>& choice_;
  const T* previous_ = nullptr;
};

}  // namespace gq::platform
