//===- LogicalResult.h - Success/failure results ----------------*- C++ -*-===//
//
// Result types for routines that can fail without a payload (LogicalResult),
// with a payload (FailureOr<T>), and the parser idioms built on them:
// ParseResult converts to `true` on failure so `if (parser.parseX())` reads as
// "on error", and OptionalParseResult adds a third "nothing there" state.
//
// Anything convertible to LogicalResult (a diagnostic, say) converts to each of
// these types as well, so `return emitError(...)` works in all of them.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_LOGICALRESULT_H
#define QUARN_LOGICALRESULT_H

#include <optional>
#include <type_traits>
#include <utility>

namespace quarn {

class [[nodiscard]] LogicalResult {
public:
  static LogicalResult success(bool isSuccess = true) { return LogicalResult(isSuccess); }
  static LogicalResult failure(bool isFailure = true) { return LogicalResult(!isFailure); }

  bool succeeded() const { return isSuccess; }
  bool failed() const { return !isSuccess; }

  friend bool operator==(LogicalResult a, LogicalResult b) { return a.isSuccess == b.isSuccess; }

private:
  explicit LogicalResult(bool isSuccess) : isSuccess(isSuccess) {}

  bool isSuccess;
};

inline LogicalResult success(bool isSuccess = true) {
  return LogicalResult::success(isSuccess);
}
inline LogicalResult failure(bool isFailure = true) {
  return LogicalResult::failure(isFailure);
}
inline bool succeeded(LogicalResult result) {
  return result.succeeded();
}
inline bool failed(LogicalResult result) {
  return result.failed();
}

namespace detail {
/// True for types other than `Self` that convert to LogicalResult (e.g. an
/// in-flight diagnostic, which converts to failure).
template <typename From, typename Self>
inline constexpr bool isLogicalResultSource =
    !std::is_same_v<std::remove_cvref_t<From>, Self> &&
    !std::is_same_v<std::remove_cvref_t<From>, LogicalResult> &&
    std::is_convertible_v<From, LogicalResult>;
} // namespace detail

/// A value of type T, or failure.
template <typename T> class [[nodiscard]] FailureOr {
public:
  /// Failure. Constructing from a success result is a programming error and
  /// still yields failure: there is no value to hold.
  FailureOr(LogicalResult result) { (void)result; }
  template <typename From, std::enable_if_t<detail::isLogicalResultSource<From, FailureOr> &&
                                                !std::is_convertible_v<From, T>,
                                            int> = 0>
  FailureOr(From&& source) : FailureOr(LogicalResult(std::forward<From>(source))) {}

  FailureOr(const T& value) : storage(value) {}
  FailureOr(T&& value) : storage(std::move(value)) {}
  template <typename U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                             !std::is_same_v<std::remove_cvref_t<U>, T> &&
                                             !std::is_convertible_v<U, LogicalResult>,
                                         int> = 0>
  FailureOr(U&& value) : storage(std::in_place, std::forward<U>(value)) {}

  /// Converts from a FailureOr of a convertible type.
  template <typename U, std::enable_if_t<
                            std::is_constructible_v<T, const U&> && !std::is_same_v<U, T>, int> = 0>
  FailureOr(const FailureOr<U>& other) {
    if (other.succeeded())
      storage.emplace(*other);
  }

  operator LogicalResult() const { return quarn::success(storage.has_value()); }

  bool succeeded() const { return storage.has_value(); }
  bool failed() const { return !storage.has_value(); }

  T& operator*() & { return *storage; }
  const T& operator*() const& { return *storage; }
  T&& operator*() && { return std::move(*storage); }
  T* operator->() { return &*storage; }
  const T* operator->() const { return &*storage; }
  T& value() & { return *storage; }
  const T& value() const& { return *storage; }
  T&& value() && { return std::move(*storage); }
  template <typename U> T value_or(U&& fallback) const {
    return storage.has_value() ? *storage : T(std::forward<U>(fallback));
  }

private:
  std::optional<T> storage;
};

template <typename T> bool succeeded(const FailureOr<T>& result) {
  return result.succeeded();
}
template <typename T> bool failed(const FailureOr<T>& result) {
  return result.failed();
}

/// A LogicalResult that is `true` in a boolean context when it failed.
class [[nodiscard]] ParseResult : public LogicalResult {
public:
  ParseResult(LogicalResult result = quarn::success()) : LogicalResult(result) {}
  template <typename From,
            std::enable_if_t<detail::isLogicalResultSource<From, ParseResult>, int> = 0>
  ParseResult(From&& source) : LogicalResult(LogicalResult(std::forward<From>(source))) {}

  /// True on failure.
  explicit operator bool() const { return failed(); }
};

/// The result of an optional parse: nothing there (no value), or something
/// there that parsed (value() succeeded) or failed (value() failed).
class [[nodiscard]] OptionalParseResult {
public:
  OptionalParseResult() = default;
  OptionalParseResult(std::nullopt_t) {}
  OptionalParseResult(ParseResult result) : storage(result) {}
  OptionalParseResult(LogicalResult result) : storage(ParseResult(result)) {}
  template <typename From,
            std::enable_if_t<detail::isLogicalResultSource<From, OptionalParseResult> &&
                                 !std::is_same_v<std::remove_cvref_t<From>, ParseResult> &&
                                 !std::is_same_v<std::remove_cvref_t<From>, std::nullopt_t>,
                             int> = 0>
  OptionalParseResult(From&& source)
      : storage(ParseResult(LogicalResult(std::forward<From>(source)))) {}

  bool has_value() const { return storage.has_value(); }
  /// Only meaningful when has_value(); otherwise answers success.
  ParseResult value() const { return storage.value_or(ParseResult()); }
  ParseResult operator*() const { return value(); }

private:
  std::optional<ParseResult> storage;
};

} // namespace quarn

#endif // QUARN_LOGICALRESULT_H
