//===- BrivelDialect.h - The Brivel dialect object --------------*- C++ -*-===//
//
// BrivelDialect is the dialect of namespace "brivel". A context builds it the
// first time it needs the namespace. Construction loads the sibling dialects
// whose ops the library creates (numra, affine, math, stova, tensor), then
// registers the six enum attributes, the ops (the first group, the
// structured ops in byte order of their class names, pack and unpack), fills
// the named-op region-builder table, adds the inliner interface and declares
// the interfaces that other libraries attach to the ops later.
//
// The ops registered are those of the op files of the build;
// getBrivelOpRegistrationList() lists them in registration order.
//
// The only discardable attribute the dialect accepts on ops is
// kMemoizedIndexingMapsAttrName, where named ops with static indexing maps
// cache them.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELDIALECT_H
#define TAVREL_BRIVEL_BRIVELDIALECT_H

#include "tavrel/brivel/BrivelAttributes.h"
#include "tavrel/brivel/BrivelEnums.h"

#include "quarn/ArrayRef.h"
#include "quarn/FunctionRef.h"
#include "quarn/StringMap.h"
#include "quarn/StringRef.h"
#include "quarn/TypeID.h"
#include "tavrel/ir/Dialect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrel {
class Block;
class DialectRegistry;
class ImplicitLocOpBuilder;
class InFlightDiagnostic;
class NamedAttribute;

namespace brivel {
/// The signature of every named op's static `regionBuilder`: it fills the
/// given payload block (ending it with `brivel.yield`) from the op's
/// attributes, reporting through the emitter, which may be empty.
using RegionBuilderSignature = void(ImplicitLocOpBuilder&, Block&, ArrayRef<NamedAttribute>,
                                    function_ref<InFlightDiagnostic()>);
/// A region builder held as a callable; empty for ops without one. Declared
/// with the dialect, whose table holds them.
using PayloadRegionBuilderFn = std::function<RegionBuilderSignature>;

namespace detail {
/// Base of the caches that the layers above the dialect keep per dialect
/// (the named ops' payloads and default maps): the dialect owns each one
/// through this base without knowing its type.
class DialectOwnedCache {
public:
  virtual ~DialectOwnedCache();
};
} // namespace detail

class BrivelDialect : public Dialect {
public:
  explicit BrivelDialect(TavrelContext* context);
  ~BrivelDialect() override;

  static constexpr quarn::StringRef getDialectNamespace() { return "brivel"; }

  /// Where the named ops with static indexing maps cache them.
  static constexpr quarn::StringRef kMemoizedIndexingMapsAttrName = "brivel.memoized_indexing_maps";

  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override;
  /// A numra constant of `type` holding `value`, or null.
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
  Attribute parseAttribute(DialectAsmParser& parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter& printer) const override;
  /// Accepts kMemoizedIndexingMapsAttrName with any value; any other
  /// "brivel." attribute is an error at the op.
  LogicalResult verifyOperationAttribute(Operation* op, NamedAttribute attribute) override;

  /// Op name to the op's static regionBuilder (PayloadRegionBuilderFn), for
  /// every named structured op; written once
  /// during construction and never read by the library itself.
  const quarn::StringMap<PayloadRegionBuilderFn>& getRegionBuilderTable() const {
    return regionBuilderTable;
  }

  /// The cache of type `T` (default-constructible, derived from
  /// detail::DialectOwnedCache) this dialect keeps, made on first use and
  /// kept as long as the dialect. Finding a made cache takes no lock: it is
  /// asked for several times per op.
  template <typename T> T& getCache() const {
    static_assert(std::is_base_of_v<detail::DialectOwnedCache, T>);
    static const size_t slot = assignCacheSlot();
    if (slot < kCacheSlots)
      if (detail::DialectOwnedCache* made = cacheSlots[slot].load(std::memory_order_acquire))
        return static_cast<T&>(*made);
    return static_cast<T&>(getOrMakeCache(
        slot, TypeID::get<T>(),
        +[]() -> std::unique_ptr<detail::DialectOwnedCache> { return std::make_unique<T>(); }));
  }

private:
  void initialize();
  /// Enters each structured op's region builder unless its name is present.
  void addNamedOpBuilders();

  /// Cache types get slot numbers 0, 1, ... once per process, in order of
  /// first use; the few that exist fit kCacheSlots, any beyond it are still
  /// found, under the lock.
  static constexpr size_t kCacheSlots = 16;
  static size_t assignCacheSlot();
  detail::DialectOwnedCache&
  getOrMakeCache(size_t slot, TypeID id,
                 std::unique_ptr<detail::DialectOwnedCache> (*make)()) const;

  quarn::StringMap<PayloadRegionBuilderFn> regionBuilderTable;
  /// The caches made so far, owned here; a slot is set once, after its cache
  /// is made, under cacheMutex, so that concurrent first uses make one.
  mutable std::mutex cacheMutex;
  mutable std::vector<std::pair<TypeID, std::unique_ptr<detail::DialectOwnedCache>>> caches;
  mutable std::atomic<detail::DialectOwnedCache*> cacheSlots[kCacheSlots] = {};
};

/// Makes the dialect loadable from `registry` (the dialects it loads itself
/// need no registration).
void registerBrivelDialect(DialectRegistry& registry);

//===----------------------------------------------------------------------===//
// Registration lists
//===----------------------------------------------------------------------===//

enum class BrivelOpGroup : uint8_t { First, Structured, Relayout };

/// One op of the dialect's registration lists, in registration order.
struct BrivelOpRegistration {
  quarn::StringRef className;
  quarn::StringRef opName;
  BrivelOpGroup group;
  /// The op has a static regionBuilder (and an entry in the region-builder
  /// table when it is structured).
  bool hasRegionBuilder;
};

/// Every op this build registers, in registration order (6 + 91 + 2 once
/// all op families are built).
quarn::ArrayRef<BrivelOpRegistration> getBrivelOpRegistrationList();

/// The ops a promised-interface row covers.
enum class BrivelPromiseTarget : uint8_t {
  GenericOp,
  StructuredOps,
  CopyOp,
  IndexOp,
  RelayoutOps,
};

/// One row of the promised interfaces, in declaration order. The dialect
/// records a promise, by type identity, for every registered op a row
/// covers.
struct BrivelPromisedInterface {
  quarn::StringRef interfaceName;
  TypeID interfaceID;
  BrivelPromiseTarget ops;
};

quarn::ArrayRef<BrivelPromisedInterface> getBrivelPromisedInterfaceTable();

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELDIALECT_H
