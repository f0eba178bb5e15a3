//===- DialectRegistry.h - Dialect constructors and extensions --*- C++ -*-===//
//
// A DialectRegistry maps namespaces to dialect constructors and holds
// dialect extensions: code to run once per context as soon as every dialect
// the extension requires is loaded (typically attaching external interface
// models). An extension is identified by its attach code (the extension
// class, or the plain function of a function extension), so adding the same
// one twice keeps the first and discards the new object. Contexts take
// registries with appendDialectRegistry.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_DIALECTREGISTRY_H
#define TAVREL_IR_DIALECTREGISTRY_H

#include "tavrel/ir/SupportAliases.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {
class Dialect;
class TavrelContext;

/// Type-erased extension: its required dialect namespaces, the code to run
/// and a way to copy it into each context's registry.
class DialectExtensionBase {
public:
  virtual ~DialectExtensionBase();

  /// Namespaces that must be loaded before apply runs.
  ArrayRef<std::string> getRequiredDialects() const { return required; }
  /// Runs with the required dialects, in getRequiredDialects() order.
  virtual void apply(TavrelContext* context, MutableArrayRef<Dialect*> dialects) const = 0;
  virtual std::unique_ptr<DialectExtensionBase> clone() const = 0;

protected:
  explicit DialectExtensionBase(ArrayRef<StringRef> dialectNames);
  DialectExtensionBase(const DialectExtensionBase&) = default;

private:
  std::vector<std::string> required;
};

/// Extension over typed dialects:
///   struct MyExt : DialectExtension<MyExt, FooDialect> {
///     void apply(TavrelContext *ctx, FooDialect *foo) const override;
///   };
template <typename DerivedT, typename... DialectsT>
class DialectExtension : public DialectExtensionBase {
public:
  virtual void apply(TavrelContext* context, DialectsT*... dialects) const = 0;

  std::unique_ptr<DialectExtensionBase> clone() const final {
    return std::make_unique<DerivedT>(static_cast<const DerivedT&>(*this));
  }

protected:
  DialectExtension()
      : DialectExtensionBase(
            ArrayRef<StringRef>({StringRef(DialectsT::getDialectNamespace())...})) {}

private:
  void apply(TavrelContext* context, MutableArrayRef<Dialect*> dialects) const final {
    applyImpl(context, dialects, std::index_sequence_for<DialectsT...>());
  }
  template <size_t... Is>
  void applyImpl(TavrelContext* context, MutableArrayRef<Dialect*> dialects,
                 std::index_sequence<Is...>) const {
    apply(context, static_cast<DialectsT*>(dialects[Is])...);
  }
};

namespace detail {
/// A plain function over one required dialect, wrapped as an extension.
template <typename DialectT> class FunctionDialectExtension : public DialectExtensionBase {
public:
  using FnT = void (*)(TavrelContext*, DialectT*);
  explicit FunctionDialectExtension(FnT fn)
      : DialectExtensionBase(ArrayRef<StringRef>({StringRef(DialectT::getDialectNamespace())})),
        fn(fn) {}
  void apply(TavrelContext* context, MutableArrayRef<Dialect*> dialects) const override {
    fn(context, static_cast<DialectT*>(dialects[0]));
  }
  std::unique_ptr<DialectExtensionBase> clone() const override {
    return std::make_unique<FunctionDialectExtension>(*this);
  }

private:
  FnT fn;
};
} // namespace detail

class DialectRegistry {
public:
  using DialectAllocatorFn = std::function<Dialect*(TavrelContext*)>;
  /// Identity of an extension (the address of its attach code).
  using ExtensionID = uintptr_t;

  DialectRegistry();
  DialectRegistry(const DialectRegistry&) = delete;
  DialectRegistry& operator=(const DialectRegistry&) = delete;
  ~DialectRegistry();

  /// Makes the dialects loadable by namespace.
  template <typename... DialectsT> void insert() {
    (insert(TypeID::get<DialectsT>(), DialectsT::getDialectNamespace(),
            [](TavrelContext* ctx) -> Dialect* { return loadDialectIn<DialectsT>(ctx); }),
     ...);
  }
  void insert(TypeID dialectID, StringRef name, DialectAllocatorFn ctor);

  /// The constructor registered for `name`, or null.
  const DialectAllocatorFn* getDialectAllocator(StringRef name) const;
  /// Registered namespaces in name order.
  std::vector<std::string> getDialectNames() const;
  bool empty() const { return allocators.empty() && extensions.empty(); }

  /// Adds an extension object under `id`; answers false (and drops the
  /// object) when one with that id is present.
  bool addExtension(ExtensionID id, std::unique_ptr<DialectExtensionBase> extension);
  /// Adds extension class T (identified by T).
  template <typename... ExtensionsT> void addExtensions() {
    (addExtension(reinterpret_cast<ExtensionID>(TypeID::get<ExtensionsT>().getAsOpaquePointer()),
                  std::make_unique<ExtensionsT>()),
     ...);
  }
  /// Adds a plain function over one dialect (identified by the function).
  template <typename DialectT> bool addExtension(void (*extensionFn)(TavrelContext*, DialectT*)) {
    return addExtension(reinterpret_cast<ExtensionID>(extensionFn),
                        std::make_unique<detail::FunctionDialectExtension<DialectT>>(extensionFn));
  }
  /// Extensions in the order added.
  const std::vector<std::pair<ExtensionID, std::unique_ptr<DialectExtensionBase>>>&
  getExtensions() const {
    return extensions;
  }
  bool hasExtension(ExtensionID id) const;

  /// Copies constructors and extensions into `dest` (extensions by clone,
  /// skipping ids `dest` already has).
  void appendTo(DialectRegistry& dest) const;

private:
  template <typename DialectT> static Dialect* loadDialectIn(TavrelContext* ctx);

  std::map<std::string, std::pair<TypeID, DialectAllocatorFn>, std::less<>> allocators;
  std::vector<std::pair<ExtensionID, std::unique_ptr<DialectExtensionBase>>> extensions;
};

} // namespace tavrel

#include "tavrel/ir/Context.h"

namespace tavrel {
template <typename DialectT> Dialect* DialectRegistry::loadDialectIn(TavrelContext* ctx) {
  return ctx->getOrLoadDialect<DialectT>();
}
} // namespace tavrel

#endif // TAVREL_IR_DIALECTREGISTRY_H
