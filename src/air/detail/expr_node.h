#pragma once
// ExprNode: the shared, immutable node of an expression DAG whose handles are `Expr` values.
//
// Base and extension expressions build their nodes alike: an operation, the degree multiple
// fixed when the node is built, and the children x and y (y is `Expr`'s zero for Neg). `Expr`
// keeps its node handle in a private `value_` variant as an `Expr::NodeRef` and befriends this
// template, so that building a node can store its handle and releasing it can take its child
// nodes over.

#include <atomic>
#include <cstddef>
#include <utility>
#include <variant>

namespace gq::air::detail {

template <class Expr>
struct ExprNode {
  std::atomic<std::size_t> refs{1};
  typename Expr::Kind op;
  std::size_t degree;
  Expr x;
  Expr y;

  // The expression of a fresh node holding its creation reference.
  static Expr make(typename Expr::Kind op, Expr x, Expr y, std::size_t degree) {
    Expr e;
    e.value_ = Expr::NodeRef::adopt(new ExprNode{{1}, op, degree, std::move(x), std::move(y)});
    return e;
  }

  template <class Sink>
  void detach_children(Sink&& sink) {
    for (Expr* child : {&x, &y}) {
      if (auto* ref = std::get_if<typename Expr::NodeRef>(&child->value_)) sink(ref->detach());
    }
  }
};

}  // namespace gq::air::detail
