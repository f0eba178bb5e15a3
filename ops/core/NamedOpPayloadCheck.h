//===- NamedOpPayloadCheck.h - The payload a named op must carry -*- C++ -*-===//
//
// A named op whose custom form does not print its payload (every op in the
// dialect's region-builder table) must carry exactly the payload its region
// builder builds: otherwise a text round trip, which rebuilds the payload
// from the name, would change what the op computes. A region builder sees
// only the block-argument types (the operands' element types) and the few
// attributes of payloadAttrNames, so the payload is built once per such key
// and kept in the dialect, next to the template the parser copies payloads
// from. Shapes and other attributes never make an entry, and each op keeps
// a fixed number of entries, least recently used out. The expected payload
// is kept with its operands as positions, so that an op's block is compared
// with it in one walk, without a map of values.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
#define TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H

#include "ops/core/BoundedCache.h"
#include "ops/core/PayloadTemplate.h"
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/Region.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavrel {
namespace brivel {
namespace detail {

/// The attributes a region builder reads: the type function of a cast and
/// the function of brivel.elementwise. Region builders are handed only
/// these, so that the key below is all a payload can depend on.
ArrayRef<StringRef> payloadAttrNames();

/// The entries of `attrs` named in payloadAttrNames, in their order.
void collectPayloadAttrs(ArrayRef<NamedAttribute> attrs, SmallVectorImpl<NamedAttribute>& out);

/// The cache key of a payload: the block-argument types of the operand
/// types `operandGroups`, then the (name, value) pairs of `payloadAttrs`.
void buildPayloadKey(ArrayRef<TypeRange> operandGroups, ArrayRef<NamedAttribute> payloadAttrs,
                     SmallVectorImpl<const void*>& key);

/// Expected payloads and parser templates, per op name.
class NamedPayloadCache : public DialectOwnedCache {
public:
  /// Distinct keys of one op that stay cached, of each kind. Real inputs
  /// meet a handful of element-type and cast combinations per op.
  static constexpr size_t kEntriesPerOp = 16;

  using KeyRef = ArrayRef<const void*>;
  /// An expected payload: recorded with its operands as positions, or as
  /// the built region where it cannot be (a payload that stopped early).
  struct ExpectedPayload {
    std::unique_ptr<const PayloadTemplate> recorded;
    std::unique_ptr<Region> region;
  };
  /// Expected payloads; a null one is never kept.
  using PayloadCache = BoundedCache<const void*, std::shared_ptr<const ExpectedPayload>>;
  /// Parser templates; null when the key's payload cannot be copied.
  using TemplateCache = BoundedCache<const void*, std::shared_ptr<const PayloadTemplate>>;

  /// The expected payload and the parser template of `name` kept under
  /// `key`, if any. The one last found or kept for the op is tried first,
  /// without hashing: the ops of one name mostly share their key.
  std::optional<std::shared_ptr<const ExpectedPayload>> findPayload(OperationName name, KeyRef key);
  std::optional<std::shared_ptr<const PayloadTemplate>> findTemplate(OperationName name,
                                                                     KeyRef key);
  /// Keep the value under `key` unless another caller kept one first, and
  /// answer the kept one.
  std::shared_ptr<const ExpectedPayload>
  keepPayload(OperationName name, KeyRef key, std::shared_ptr<const ExpectedPayload> payload);
  std::shared_ptr<const PayloadTemplate>
  keepTemplate(OperationName name, KeyRef key, std::shared_ptr<const PayloadTemplate> payload);

  /// The region builder the dialect's `table` holds for `name`, null when
  /// it holds none. The table is written once, when the dialect is made, so
  /// each name is looked up in it once.
  const PayloadRegionBuilderFn*
  findRegionBuilder(OperationName name, const quarn::StringMap<PayloadRegionBuilderFn>& table);

  /// Entries kept over all ops and both kinds.
  size_t size();

private:
  /// The value last found or kept in a bounded cache of an op, one more
  /// per op and kind beside the bounded ones.
  template <typename Value> struct LastUsed {
    std::mutex mutex;
    bool hasValue = false;
    std::vector<const void*> key;
    Value value;
    /// Called with `mutex` held.
    void set(KeyRef newKey, const Value& newValue) {
      hasValue = true;
      key.assign(newKey.begin(), newKey.end());
      value = newValue;
    }
  };
  struct OpEntries {
    PayloadCache payloads{kEntriesPerOp};
    TemplateCache templates{kEntriesPerOp};
    LastUsed<std::shared_ptr<const ExpectedPayload>> lastPayload;
    LastUsed<std::shared_ptr<const PayloadTemplate>> lastTemplate;
    /// The op's entry in the region-builder table, once `builderKnown`.
    std::atomic<const PayloadRegionBuilderFn*> builder{nullptr};
    std::atomic<bool> builderKnown{false};
  };
  /// One per op name of the region-builder table at most.
  OpEntries& getEntries(OperationName name);
  template <typename Value>
  static std::optional<Value> find(BoundedCache<const void*, Value>& cache, LastUsed<Value>& last,
                                   KeyRef key);
  template <typename Value>
  static Value keep(BoundedCache<const void*, Value>& cache, LastUsed<Value>& last, KeyRef key,
                    Value value);

  /// Op name to its entries, read without a lock: a slot's entries are set
  /// before its name, and slots are only ever filled, under `mutex`. Names
  /// that find the table full are still found in `byOp`, which owns the
  /// entries.
  static constexpr size_t kOpSlots = 256;
  struct OpSlot {
    std::atomic<const void*> name{nullptr};
    std::atomic<OpEntries*> entries{nullptr};
  };
  OpSlot opSlots[kOpSlots];

  std::mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<OpEntries>> byOp;
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
