//===- FunctionRef.h - Non-owning callable reference ------------*- C++ -*-===//
//
// function_ref<R(Args...)> refers to a callable owned by someone else (usually
// a lambda at the call site) without allocating. It may be empty; calling an
// empty one is a fatal stop, so test it with `if (fn)` first.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_FUNCTIONREF_H
#define QUARN_FUNCTIONREF_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quarn {

namespace detail {
[[noreturn]] void reportEmptyFunctionRefCall();
} // namespace detail

template <typename Fn> class function_ref;

template <typename R, typename... Args> class function_ref<R(Args...)> {
public:
  function_ref() = default;
  function_ref(std::nullptr_t) {}

  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, function_ref> &&
           std::is_invocable_r_v<R, Callable&, Args...>) function_ref(Callable&& callable)
      : callback(callFn<std::remove_reference_t<Callable>>),
        callee(reinterpret_cast<intptr_t>(&callable)) {
    // A null function pointer makes an empty reference.
    if constexpr (std::is_pointer_v<std::remove_cvref_t<Callable>>) {
      if (callable == nullptr)
        callback = nullptr;
    }
  }

  R operator()(Args... args) const {
    if (!callback)
      detail::reportEmptyFunctionRefCall();
    return callback(callee, std::forward<Args>(args)...);
  }

  explicit operator bool() const { return callback != nullptr; }

private:
  template <typename Callable> static R callFn(intptr_t callee, Args... args) {
    if constexpr (std::is_void_v<R>)
      (void)(*reinterpret_cast<Callable*>(callee))(std::forward<Args>(args)...);
    else
      return (*reinterpret_cast<Callable*>(callee))(std::forward<Args>(args)...);
  }

  R (*callback)(intptr_t, Args...) = nullptr;
  intptr_t callee = 0;
};

} // namespace quarn

#endif // QUARN_FUNCTIONREF_H
