//===- Visitors.h - Walking nested operations -------------------*- C++ -*-===//
//
// Walks visit an operation and everything nested in its regions, in pre- or
// post-order. The callback's parameter picks what is visited: `Operation*`,
// `Block*`, `Region*`, or an op class / op interface handle (only matching
// ops are visited). A callback returning WalkResult can interrupt the walk,
// or skip the regions of the current op in a pre-order walk. Post-order walks
// tolerate erasing the visited operation.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_VISITORS_H
#define TAVREL_IR_VISITORS_H

#include "tavrel/ir/SupportAliases.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace tavrel {
class Block;
class Operation;
class Region;

enum class WalkOrder { PreOrder, PostOrder };

class WalkResult {
public:
  enum ResultEnum { Interrupt, Advance, Skip };
  WalkResult(ResultEnum result = Advance) : result(result) {}
  /// Failure interrupts, success advances.
  WalkResult(LogicalResult result) : result(failed(result) ? Interrupt : Advance) {}

  static WalkResult interrupt() { return Interrupt; }
  static WalkResult advance() { return Advance; }
  static WalkResult skip() { return Skip; }

  bool wasInterrupted() const { return result == Interrupt; }
  bool wasSkipped() const { return result == Skip; }
  friend bool operator==(WalkResult a, WalkResult b) { return a.result == b.result; }

private:
  ResultEnum result;
};

namespace detail {
/// Parameter and return types of a callable (lambda, function pointer).
template <typename FnT>
struct FunctionTraits : FunctionTraits<decltype(&std::decay_t<FnT>::operator())> {};
template <typename ClassT, typename RetT, typename... Args>
struct FunctionTraits<RetT (ClassT::*)(Args...) const> {
  using ResultT = RetT;
  template <size_t I> using Arg = std::tuple_element_t<I, std::tuple<Args...>>;
};
template <typename ClassT, typename RetT, typename... Args>
struct FunctionTraits<RetT (ClassT::*)(Args...)> {
  using ResultT = RetT;
  template <size_t I> using Arg = std::tuple_element_t<I, std::tuple<Args...>>;
};
template <typename RetT, typename... Args> struct FunctionTraits<RetT (*)(Args...)> {
  using ResultT = RetT;
  template <size_t I> using Arg = std::tuple_element_t<I, std::tuple<Args...>>;
};
template <typename RetT, typename... Args> struct FunctionTraits<RetT (&)(Args...)> {
  using ResultT = RetT;
  template <size_t I> using Arg = std::tuple_element_t<I, std::tuple<Args...>>;
};
template <typename FnT>
using FirstArgT = std::decay_t<typename FunctionTraits<std::decay_t<FnT>>::template Arg<0>>;
template <typename FnT> using ResultOfT = typename FunctionTraits<std::decay_t<FnT>>::ResultT;

// Untyped walks (defined in the library).
void walk(Operation* op, function_ref<void(Operation*)> callback, WalkOrder order);
void walk(Operation* op, function_ref<void(Block*)> callback, WalkOrder order);
void walk(Operation* op, function_ref<void(Region*)> callback, WalkOrder order);
WalkResult walk(Operation* op, function_ref<WalkResult(Operation*)> callback, WalkOrder order);
WalkResult walk(Operation* op, function_ref<WalkResult(Block*)> callback, WalkOrder order);
WalkResult walk(Operation* op, function_ref<WalkResult(Region*)> callback, WalkOrder order);

/// Dispatches on the callback's parameter type.
template <WalkOrder Order, typename FnT> auto walk(Operation* op, FnT&& callback) {
  using ArgT = FirstArgT<FnT>;
  using RetT = ResultOfT<FnT>;
  if constexpr (std::is_same_v<ArgT, Operation*> || std::is_same_v<ArgT, Block*> ||
                std::is_same_v<ArgT, Region*>) {
    return detail::walk(op, function_ref<RetT(ArgT)>(callback), Order);
  } else if constexpr (std::is_same_v<RetT, void>) {
    auto filtered = [&](Operation* candidate) {
      if (auto derived = dyn_cast<ArgT>(candidate))
        callback(derived);
    };
    return detail::walk(op, function_ref<void(Operation*)>(filtered), Order);
  } else {
    auto filtered = [&](Operation* candidate) -> WalkResult {
      if (auto derived = dyn_cast<ArgT>(candidate))
        return callback(derived);
      return WalkResult::advance();
    };
    return detail::walk(op, function_ref<WalkResult(Operation*)>(filtered), Order);
  }
}
} // namespace detail

} // namespace tavrel

#endif // TAVREL_IR_VISITORS_H
