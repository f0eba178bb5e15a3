//===- TypeName.h - Qualified C++ names of types ----------------*- C++ -*-===//
//
// getTypeName<T>() answers the qualified name of T for messages. A class may
// fix its own name with `static constexpr quarn::StringRef typeName = "..."`
// (or by specialising TypeNameFor<T>), which wins over the name derived from
// the compiler's function signature text; the derived name spells template
// arguments the compiler's way (`int`, not `int32_t`).
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_TYPENAME_H
#define QUARN_TYPENAME_H

#include "quarn/StringRef.h"

namespace quarn {

/// Specialise with `static constexpr StringRef name = "..."` to name a type
/// without touching its definition.
template <typename T> struct TypeNameFor {};

namespace detail {
/// The compiler's spelling of T, cut out of this function's signature text.
template <typename T> StringRef derivedTypeName() {
  StringRef text = __PRETTY_FUNCTION__;
  // GCC: "... [with T = NAME; ...]" or "... [with T = NAME]"; clang: "... [T = NAME]".
  size_t start = text.find("T = ");
  if (start == StringRef::npos)
    return text;
  text = text.drop_front(start + 4);
  size_t depth = 0;
  size_t end = 0;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (c == '<' || c == '(' || c == '[')
      ++depth;
    else if ((c == '>' || c == ')') && depth > 0)
      --depth;
    else if (c == ']') {
      if (depth == 0)
        break;
      --depth;
    } else if (c == ';' && depth == 0)
      break;
  }
  return text.take_front(end);
}
} // namespace detail

template <typename T> StringRef getTypeName() {
  if constexpr (requires { StringRef(TypeNameFor<T>::name); })
    return TypeNameFor<T>::name;
  else if constexpr (requires { StringRef(T::typeName); })
    return T::typeName;
  else
    return detail::derivedTypeName<T>();
}

} // namespace quarn

#endif // QUARN_TYPENAME_H
