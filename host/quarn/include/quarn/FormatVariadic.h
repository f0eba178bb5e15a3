//===- FormatVariadic.h - Positional formatting -----------------*- C++ -*-===//
//
// formatv("expects {0} args, got {1}", n, m) substitutes arguments by
// position; each argument is written with `os << arg`. "{{" writes a single
// '{'. Options after the index ("{0:x}", "{0,8}") are not implemented: such
// a field is a fatal stop naming it, never silently different output. A
// replacement whose index is not a number or names no argument is written
// unchanged. The result is
// streamable and has str(); it refers to the format text and to lvalue
// arguments, so consume it within the expression that built it (or call
// str()).
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_FORMATVARIADIC_H
#define QUARN_FORMATVARIADIC_H

#include "quarn/StringRef.h"
#include "quarn/raw_ostream.h"

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

namespace quarn {

class formatv_object_base {
public:
  explicit formatv_object_base(StringRef format) : format(format) {}
  virtual ~formatv_object_base() = default;

  void print(raw_ostream& os) const;
  std::string str() const {
    std::string result;
    raw_string_ostream os(result);
    print(os);
    return result;
  }
  operator std::string() const { return str(); }

protected:
  /// Writes argument `index`; false when there is no such argument.
  virtual bool printArgument(raw_ostream& os, size_t index) const = 0;

private:
  StringRef format;
};

template <typename Tuple> class formatv_object : public formatv_object_base {
public:
  formatv_object(StringRef format, Tuple&& args)
      : formatv_object_base(format), args(std::move(args)) {}

private:
  bool printArgument(raw_ostream& os, size_t index) const override {
    return printAt(os, index, std::make_index_sequence<std::tuple_size_v<Tuple>>());
  }
  template <size_t... I>
  bool printAt(raw_ostream& os, size_t index, std::index_sequence<I...>) const {
    bool found = false;
    ((I == index ? (os << std::get<I>(args), found = true) : false), ...);
    return found;
  }

  Tuple args;
};

inline raw_ostream& operator<<(raw_ostream& os, const formatv_object_base& object) {
  object.print(os);
  return os;
}

/// Lvalue arguments are referred to, rvalues are moved into the result.
template <typename... Args>
formatv_object<std::tuple<Args...>> formatv(StringRef format, Args&&... args) {
  return formatv_object<std::tuple<Args...>>(format,
                                             std::tuple<Args...>(std::forward<Args>(args)...));
}

} // namespace quarn

#endif // QUARN_FORMATVARIADIC_H
