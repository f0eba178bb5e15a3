//===- Casting.h - isa / cast / dyn_cast without compiler RTTI --*- C++ -*-===//
//
// Checked casts driven by each class's `static bool classof(...)`:
//   isa<T...>(x)      true when any T::classof accepts x (false on null x);
//   cast<T>(x)        the converted value; a mismatch is a fatal stop;
//   dyn_cast<T>(x)    the converted value, or null / a null handle;
//   *_or_null, isa_and_nonnull accept null input explicitly.
// x is a pointer or a value handle. From `U*` to a class derived from (or a
// base of) U the result is a `T*`; otherwise the result is `T(x)`, so handle
// classes make themselves explicitly constructible from their sources. For an
// object reference whose target type is not constructible from it (plain class
// hierarchies), cast returns a reference.
//
// Special cases specialise CastInfo<To, From> (From is the source type without
// cv/ref): isPossible(from), doCast(from), castFailed(). A specialisation whose
// test already yields the converted value (an interface handle finds its table
// while testing) may also give castIfPossible(from), answering the converted
// value or castFailed(); cast and dyn_cast then call it alone.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_CASTING_H
#define QUARN_CASTING_H

#include "quarn/ErrorHandling.h"
#include "quarn/TypeName.h"

#include <type_traits>
#include <utility>

namespace quarn {

namespace detail {
template <typename T>
concept BoolTestable = requires(const T& value) {
  static_cast<bool>(value);
};

template <typename To, typename From> bool callClassof(const From& from) {
  if constexpr (
      requires { To::classof(&from); } && !std::is_pointer_v<From> &&
      !requires { To::classof(from); })
    return To::classof(&from);
  else
    return To::classof(from);
}

/// `Target` with the constness of `Source`.
template <typename Source, typename Target>
using copy_const_t = std::conditional_t<std::is_const_v<Source>, const Target, Target>;
} // namespace detail

/// Default behaviour for value handles and object references.
template <typename To, typename From, typename Enable = void> struct CastInfo {
  // Aggregates count as objects: C++20 lets `Derived(base)` aggregate-init.
  static constexpr bool byValue =
      std::is_constructible_v<To, const From&> && !std::is_aggregate_v<To>;

  static bool isPossible(const From& from) {
    if constexpr (detail::BoolTestable<From>)
      if (!static_cast<bool>(from))
        return false;
    if constexpr (std::is_base_of_v<To, From>)
      return true;
    else
      return detail::callClassof<To>(from);
  }
  static decltype(auto) doCast(const From& from) {
    if constexpr (byValue)
      return To(from);
    else
      return static_cast<const To&>(from);
  }
  static decltype(auto) doCast(From& from) {
    if constexpr (byValue)
      return To(static_cast<const From&>(from));
    else
      return static_cast<To&>(from);
  }
  static To castFailed() {
    static_assert(byValue, "dyn_cast on an object reference: use a pointer");
    return To();
  }
};

/// Pointer sources.
template <typename To, typename U> struct CastInfo<To, U*, void> {
  static constexpr bool pointerResult =
      std::is_class_v<U> && (std::is_base_of_v<U, To> || std::is_base_of_v<To, U>);
  using Result = std::conditional_t<pointerResult, detail::copy_const_t<U, To>*, To>;

  static bool isPossible(U* from) {
    if (!from)
      return false;
    if constexpr (std::is_class_v<U> && std::is_base_of_v<To, U>)
      return true;
    else
      return To::classof(from);
  }
  static Result doCast(U* from) {
    if constexpr (pointerResult)
      return static_cast<Result>(from);
    else
      return To(from);
  }
  static Result castFailed() { return Result(); }
};

namespace detail {
template <typename To, typename From> using CastInfoFor = CastInfo<To, std::remove_cvref_t<From>>;

/// "cast<NAME>() argument of incompatible type", then a fatal stop.
[[noreturn]] void reportBadCast(StringRef targetName);

template <typename Info, typename From>
concept HasCastIfPossible = requires(const From& from) {
  Info::castIfPossible(from);
};
} // namespace detail

template <typename... To, typename From> bool isa(const From& from) {
  static_assert(sizeof...(To) > 0, "isa needs at least one target type");
  return (detail::CastInfoFor<To, From>::isPossible(from) || ...);
}

template <typename... To, typename From> bool isa_and_nonnull(const From& from) {
  if constexpr (std::is_pointer_v<From>)
    if (!from)
      return false;
  return isa<To...>(from);
}
template <typename... To, typename From> bool isa_and_present(const From& from) {
  return isa_and_nonnull<To...>(from);
}

template <typename To, typename From> decltype(auto) cast(From&& from) {
  using Info = detail::CastInfoFor<To, From>;
  if constexpr (detail::HasCastIfPossible<Info, From>) {
    auto result = Info::castIfPossible(from);
    if (!result)
      detail::reportBadCast(getTypeName<To>());
    return result;
  } else {
    if (!Info::isPossible(from))
      detail::reportBadCast(getTypeName<To>());
    return Info::doCast(from);
  }
}

template <typename To, typename From> auto dyn_cast(From&& from) {
  using Info = detail::CastInfoFor<To, From>;
  if constexpr (detail::HasCastIfPossible<Info, From>) {
    return Info::castIfPossible(from);
  } else {
    if (!Info::isPossible(from))
      return Info::castFailed();
    return decltype(Info::castFailed())(Info::doCast(from));
  }
}

/// Null input gives null output instead of a fatal stop.
template <typename To, typename From> auto cast_or_null(From&& from) {
  using Info = detail::CastInfoFor<To, From>;
  if constexpr (std::is_pointer_v<std::remove_cvref_t<From>>) {
    if (!from)
      return Info::castFailed();
  } else if constexpr (detail::BoolTestable<std::remove_cvref_t<From>>) {
    if (!static_cast<bool>(from))
      return Info::castFailed();
  }
  return decltype(Info::castFailed())(cast<To>(std::forward<From>(from)));
}

template <typename To, typename From> auto dyn_cast_or_null(From&& from) {
  return dyn_cast<To>(std::forward<From>(from));
}
template <typename To, typename From> auto dyn_cast_if_present(From&& from) {
  return dyn_cast<To>(std::forward<From>(from));
}
template <typename To, typename From> auto cast_if_present(From&& from) {
  return cast_or_null<To>(std::forward<From>(from));
}

} // namespace quarn

#endif // QUARN_CASTING_H
