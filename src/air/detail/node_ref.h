#pragma once
// NodeRef: an owning handle to an immutable, reference-counted expression node.
//
// Expression trees are DAGs whose nodes are shared by many parents, so a node lives as long as
// its last handle. The count is atomic because recorded expressions are read by many workers at
// once. Releasing the last handle frees the node and, iteratively, every descendant whose count
// falls to zero with it: a chain of a million nodes is freed without a million stack frames.
//
// A node type provides `std::atomic<std::size_t> refs` (1 when created) and
// `detach_children(sink)`, which hands each child node it owns to `sink` as a raw pointer whose
// reference the callee now holds, leaving the child handle empty.

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace gq::air::detail {

template <class Node>
class NodeRef {
 public:
  NodeRef() = default;
  // Takes over the creation reference of a freshly allocated node.
  static NodeRef adopt(Node* node) noexcept {
    NodeRef r;
    r.node_ = node;
    return r;
  }

  NodeRef(const NodeRef& other) noexcept : node_(other.node_) {
    if (node_ != nullptr) node_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  NodeRef(NodeRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  NodeRef& operator=(const NodeRef& other) noexcept {
    NodeRef copy(other);
    std::swap(node_, copy.node_);
    return *this;
  }
  NodeRef& operator=(NodeRef&& other) noexcept {
    NodeRef moved(std::move(other));
    std::swap(node_, moved.node_);
    return *this;
  }
  ~NodeRef() {
    if (node_ != nullptr) release(node_);
  }

  Node* get() const noexcept { return node_; }
  // Gives up the reference without releasing it.
  Node* detach() noexcept { return std::exchange(node_, nullptr); }

  // Drops one reference to `node`; frees it and every descendant that dies with it.
  static void release(Node* node) noexcept {
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::vector<Node*> dying;
    for (Node* current = node;;) {
      current->detach_children([&dying](Node* child) {
        if (child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) dying.push_back(child);
      });
      delete current;
      if (dying.empty()) break;
      current = dying.back();
      dying.pop_back();
    }
  }

 private:
  Node* node_ = nullptr;
};

}  // namespace gq::air::detail
