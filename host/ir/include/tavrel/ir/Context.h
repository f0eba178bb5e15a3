//===- Context.h - The context that owns IR-wide state ----------*- C++ -*-===//
//
// A TavrelContext owns everything that outlives single operations: the
// uniquer of types, attributes, affine maps and locations, the interned
// operation names and their registrations, the loaded dialects (in the order
// their loading began), the applied dialect registry and the diagnostic
// engine. The builtin dialect is loaded at construction. One context is used
// from one thread.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_CONTEXT_H
#define TAVREL_IR_CONTEXT_H

#include "tavrel/ir/SupportAliases.h"

#include <memory>
#include <vector>

namespace tavrel {
class DiagnosticEngine;
class Dialect;
class DialectRegistry;
class RegisteredOperationName;
class StorageUniquer;

namespace detail {
struct TavrelContextImpl;
} // namespace detail

class TavrelContext {
public:
  TavrelContext();
  /// Creates the context and appends `registry` (dialects are loaded on
  /// demand from it).
  explicit TavrelContext(const DialectRegistry& registry);
  ~TavrelContext();
  TavrelContext(const TavrelContext&) = delete;
  TavrelContext& operator=(const TavrelContext&) = delete;

  /// The uniquer of types, attributes, affine expressions and maps.
  StorageUniquer& getUniquer();
  DiagnosticEngine& getDiagEngine();

  //===--- Dialects -------------------------------------------------------===//

  /// Loads T once (T has `static StringRef getDialectNamespace()` and a
  /// constructor taking the context) and answers it.
  template <typename T> T* getOrLoadDialect() {
    return static_cast<T*>(getOrLoadDialect(T::getDialectNamespace(), TypeID::get<T>(), [this]() {
      return std::unique_ptr<Dialect>(new T(this));
    }));
  }
  /// Loads the dialect of namespace `ns` with `ctor` unless it is loaded;
  /// `ctor` runs once and may load further dialects.
  Dialect* getOrLoadDialect(StringRef ns, TypeID dialectID,
                            function_ref<std::unique_ptr<Dialect>()> ctor);
  /// Loads the dialect of namespace `ns` from the appended registries; null
  /// when none provides it.
  Dialect* getOrLoadDialect(StringRef ns);
  /// True while the constructor of that namespace's dialect runs.
  bool isDialectLoading(StringRef ns) const;
  /// The fully constructed dialect of that namespace, or null.
  Dialect* getLoadedDialect(StringRef ns) const;
  template <typename T> T* getLoadedDialect() const {
    return static_cast<T*>(getLoadedDialect(T::getDialectNamespace()));
  }
  /// Loaded dialects in the order their loading began.
  std::vector<Dialect*> getLoadedDialects() const;
  /// Loads every dialect the appended registries know.
  void loadAllAvailableDialects();

  /// Adds the registry's dialects (available for loading by namespace) and
  /// its extensions (applied now to loaded dialects, later as others load).
  void appendDialectRegistry(const DialectRegistry& registry);
  const DialectRegistry& getDialectRegistry() const;

  //===--- Operations -----------------------------------------------------===//

  /// Governs the text parser only: ops of unknown dialects are accepted.
  void allowUnregisteredDialects(bool allow = true);
  bool allowsUnregisteredDialects() const;
  /// Registered operations in registration order.
  std::vector<RegisteredOperationName> getRegisteredOperations() const;
  bool isOperationRegistered(StringRef name) const;

  detail::TavrelContextImpl& getImpl() { return *impl; }
  const detail::TavrelContextImpl& getImpl() const { return *impl; }

private:
  std::unique_ptr<detail::TavrelContextImpl> impl;
};

} // namespace tavrel

#endif // TAVREL_IR_CONTEXT_H
