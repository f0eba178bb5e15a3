//===- Diagnostics.h - Diagnostics and their engine -------------*- C++ -*-===//
//
// A Diagnostic is a located message with a severity and optional notes. It is
// built through an InFlightDiagnostic, which collects streamed pieces and
// reports the diagnostic to the context's DiagnosticEngine when it is
// destroyed (unless abandoned). The engine offers it to its handlers, most
// recently registered first; when none takes it, the default handler writes
// "FILE:LINE:COL: error: MESSAGE" ("<unknown>: error: MESSAGE" without a
// file) to the error stream. Types and attributes stream in their text form,
// string attributes as their bare text.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_DIAGNOSTICS_H
#define TAVREL_IR_DIAGNOSTICS_H

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrel {
class DiagnosticEngine;
class Operation;
class OperationName;
class TavrelContext;

enum class DiagnosticSeverity { Note, Warning, Error, Remark };

/// "error", "warning", "remark" or "note".
StringRef getSeverityName(DiagnosticSeverity severity);

class Diagnostic {
public:
  Diagnostic(Location loc, DiagnosticSeverity severity) : loc(loc), severity(severity) {}
  Diagnostic(Diagnostic&&) = default;
  Diagnostic& operator=(Diagnostic&&) = default;

  Location getLocation() const { return loc; }
  DiagnosticSeverity getSeverity() const { return severity; }
  /// The message text assembled so far.
  const std::string& str() const { return message; }
  StringRef getMessage() const { return message; }

  Diagnostic& operator<<(const char* text) {
    message += text ? text : "";
    return *this;
  }
  Diagnostic& operator<<(StringRef text) {
    message.append(text.data(), text.size());
    return *this;
  }
  Diagnostic& operator<<(const std::string& text) {
    message += text;
    return *this;
  }
  Diagnostic& operator<<(std::string_view text) {
    message.append(text.data(), text.size());
    return *this;
  }
  template <unsigned N> Diagnostic& operator<<(const quarn::SmallString<N>& text) {
    return *this << text.str();
  }
  Diagnostic& operator<<(const Twine& text);
  Diagnostic& operator<<(char c) {
    message += c;
    return *this;
  }
  Diagnostic& operator<<(bool value) {
    message += value ? "true" : "false";
    return *this;
  }
  template <typename IntT>
  requires(std::is_integral_v<IntT> && !std::is_same_v<IntT, bool> &&
           !std::is_same_v<IntT, char>) Diagnostic&
  operator<<(IntT value) {
    if constexpr (std::is_signed_v<IntT>)
      appendSigned(static_cast<int64_t>(value));
    else
      appendUnsigned(static_cast<uint64_t>(value));
    return *this;
  }
  Diagnostic& operator<<(double value);
  /// Text form, unquoted: `tensor<4xf32>`.
  Diagnostic& operator<<(Type type);
  /// Text form as printed.
  Diagnostic& operator<<(Attribute attr);
  /// The bare text of the string.
  Diagnostic& operator<<(StringAttr attr);
  Diagnostic& operator<<(AffineMap map);
  /// The full operation name.
  Diagnostic& operator<<(OperationName name);
  /// Elements joined by ", ".
  template <typename T> Diagnostic& operator<<(ArrayRef<T> values) {
    bool first = true;
    for (const T& v : values) {
      if (!first)
        message += ", ";
      first = false;
      *this << v;
    }
    return *this;
  }

  /// Adds a note (at `noteLoc`, or at this diagnostic's location).
  Diagnostic& attachNote(std::optional<Location> noteLoc = std::nullopt);
  const std::vector<std::unique_ptr<Diagnostic>>& getNotes() const { return notes; }

private:
  void appendSigned(int64_t value);
  void appendUnsigned(uint64_t value);

  Location loc;
  DiagnosticSeverity severity;
  std::string message;
  std::vector<std::unique_ptr<Diagnostic>> notes;
};

/// A diagnostic under construction; reported when destroyed. Converts to a
/// failed LogicalResult / ParseResult so emitters can `return emitError()`.
class InFlightDiagnostic {
public:
  InFlightDiagnostic() = default;
  InFlightDiagnostic(DiagnosticEngine* owner, Diagnostic&& diag)
      : owner(owner), diag(std::move(diag)) {}
  InFlightDiagnostic(InFlightDiagnostic&& other) noexcept
      : owner(other.owner), diag(std::move(other.diag)) {
    other.owner = nullptr;
    other.diag.reset();
  }
  InFlightDiagnostic& operator=(InFlightDiagnostic&& other) noexcept;
  InFlightDiagnostic(const InFlightDiagnostic&) = delete;
  ~InFlightDiagnostic();

  /// Streams into the diagnostic; ignored when inactive.
  template <typename ArgT> InFlightDiagnostic& operator<<(ArgT&& arg) & {
    if (isActive())
      *diag << std::forward<ArgT>(arg);
    return *this;
  }
  template <typename ArgT> InFlightDiagnostic&& operator<<(ArgT&& arg) && {
    if (isActive())
      *diag << std::forward<ArgT>(arg);
    return std::move(*this);
  }

  Diagnostic& attachNote(std::optional<Location> noteLoc = std::nullopt) {
    return diag->attachNote(noteLoc);
  }
  /// The diagnostic itself (only while active).
  Diagnostic* getUnderlyingDiagnostic() { return diag ? &*diag : nullptr; }

  /// Reports now.
  void report();
  /// Drops the diagnostic without reporting it.
  void abandon();
  bool isActive() const { return diag.has_value(); }
  explicit operator bool() const { return isActive(); }

  /// Always failure (ParseResult and FailureOr<T> convert through it).
  operator LogicalResult() const { return failure(); }

private:
  DiagnosticEngine* owner = nullptr;
  std::optional<Diagnostic> diag;
};

/// Receives every reported diagnostic of one context.
class DiagnosticEngine {
public:
  /// A handler answers success when it took the diagnostic, failure to pass
  /// it to the handler registered before it.
  using HandlerTy = std::function<LogicalResult(Diagnostic&)>;
  using HandlerID = uint64_t;

  DiagnosticEngine();
  ~DiagnosticEngine();
  DiagnosticEngine(const DiagnosticEngine&) = delete;

  HandlerID registerHandler(HandlerTy handler);
  void eraseHandler(HandlerID id);
  /// Whether any handler is registered (else diagnostics print by default).
  bool hasHandlers() const { return !handlers.empty(); }

  /// Starts a diagnostic reported to this engine.
  InFlightDiagnostic emit(Location loc, DiagnosticSeverity severity) {
    return InFlightDiagnostic(this, Diagnostic(loc, severity));
  }
  /// Offers a finished diagnostic to the handlers.
  void emit(Diagnostic&& diag);

private:
  struct Handler {
    HandlerID id;
    HandlerTy fn;
  };
  std::vector<Handler> handlers;
  HandlerID nextID = 1;
};

/// Writes the diagnostic and its notes in the default form, one line each.
void printDiagnostic(raw_ostream& os, const Diagnostic& diag);
/// The first file location inside `loc` (through names and fusions), else
/// a null handle.
FileLineColLoc getFirstFileLocation(Location loc);
/// "FILE:LINE:COL" of the first file location inside `loc`, else
/// "<unknown>".
std::string getLocationPrefix(Location loc);

/// Registers a handler for its lifetime.
class ScopedDiagnosticHandler {
public:
  template <typename FnT> ScopedDiagnosticHandler(TavrelContext* ctx, FnT&& handler) : ctx(ctx) {
    setHandler(std::forward<FnT>(handler));
  }
  ~ScopedDiagnosticHandler();
  ScopedDiagnosticHandler(const ScopedDiagnosticHandler&) = delete;

protected:
  explicit ScopedDiagnosticHandler(TavrelContext* ctx) : ctx(ctx) {}
  template <typename FnT> void setHandler(FnT&& handler) {
    if constexpr (std::is_convertible_v<decltype(handler(std::declval<Diagnostic&>())),
                                        LogicalResult>)
      registerFn(DiagnosticEngine::HandlerTy(std::forward<FnT>(handler)));
    else
      registerFn([fn = std::forward<FnT>(handler)](Diagnostic& d) mutable {
        fn(d);
        return success();
      });
  }
  TavrelContext* ctx;

private:
  void registerFn(DiagnosticEngine::HandlerTy fn);
  std::optional<DiagnosticEngine::HandlerID> id;
};

/// One diagnostic as recorded by CapturingDiagnosticHandler.
struct CapturedDiagnostic {
  DiagnosticSeverity severity;
  Location location;
  std::string message;
  std::vector<std::string> notes;
};

/// Records every diagnostic (and takes it, so nothing is printed) while it
/// lives. For tests.
class CapturingDiagnosticHandler : public ScopedDiagnosticHandler {
public:
  explicit CapturingDiagnosticHandler(TavrelContext* ctx);
  const std::vector<CapturedDiagnostic>& getDiagnostics() const { return captured; }
  size_t size() const { return captured.size(); }
  bool empty() const { return captured.empty(); }
  void clear() { captured.clear(); }
  /// The messages of the errors, in order.
  std::vector<std::string> getErrorMessages() const;
  /// Every diagnostic in the default printed form, one per line.
  std::string str() const;

private:
  std::vector<CapturedDiagnostic> captured;
};

/// Emitting at a location, through the location's context.
InFlightDiagnostic emitError(Location loc);
InFlightDiagnostic emitError(Location loc, const Twine& message);
InFlightDiagnostic emitWarning(Location loc);
InFlightDiagnostic emitWarning(Location loc, const Twine& message);
InFlightDiagnostic emitRemark(Location loc);
InFlightDiagnostic emitRemark(Location loc, const Twine& message);

/// Where a diagnostic about `op` is reported: its own location, or, when
/// that is unknown (payload ops are built there), the location of the
/// nearest enclosing op that has a known one.
Location getReportLocation(Operation* op);
/// Starts a diagnostic about `op` at getReportLocation(op).
InFlightDiagnostic emitAtOp(Operation* op, DiagnosticSeverity severity);

} // namespace tavrel

#endif // TAVREL_IR_DIAGNOSTICS_H
