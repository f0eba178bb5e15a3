//===- IRMapping.h - Old-to-new maps for cloning ----------------*- C++ -*-===//
//
// IRMapping records which value, block or operation stands for which while
// IR is copied (cloning, inlining). Lookups of unmapped keys answer null
// (lookupOrNull), the key itself (lookupOrDefault), or are a fatal error
// (lookup).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_IRMAPPING_H
#define TAVREL_IR_IRMAPPING_H

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/Value.h"
#include "tavrel/ir/ValueRange.h"

#include <unordered_map>

namespace tavrel {
class Block;
class Operation;

class IRMapping {
public:
  void map(Value from, Value to) { values[from.getImpl()] = to.getImpl(); }
  void map(Block* from, Block* to) { blocks[from] = to; }
  void map(Operation* from, Operation* to) { operations[from] = to; }
  /// Maps each element of `from` to the one at the same position of `to`.
  template <typename FromRange, typename ToRange>
  requires requires(const FromRange& f, const ToRange& t) {
    f.begin();
    t.begin();
  }
  void map(const FromRange& from, const ToRange& to) {
    auto toIt = to.begin();
    for (auto fromIt = from.begin(); fromIt != from.end() && toIt != to.end(); ++fromIt, ++toIt)
      map(*fromIt, *toIt);
  }

  Value lookupOrNull(Value from) const {
    auto it = values.find(from.getImpl());
    return it == values.end() ? Value() : Value(it->second);
  }
  Block* lookupOrNull(Block* from) const {
    auto it = blocks.find(from);
    return it == blocks.end() ? nullptr : it->second;
  }
  Operation* lookupOrNull(Operation* from) const {
    auto it = operations.find(from);
    return it == operations.end() ? nullptr : it->second;
  }
  template <typename T> T lookupOrDefault(T from) const {
    T mapped = lookupOrNull(from);
    return mapped ? mapped : from;
  }
  /// The mapped entity; fatal when `from` is not mapped.
  template <typename T> T lookup(T from) const {
    T mapped = lookupOrNull(from);
    if (!mapped)
      quarn::report_fatal_error("IRMapping::lookup of an unmapped entity");
    return mapped;
  }
  bool contains(Value from) const { return values.count(from.getImpl()); }
  bool contains(Block* from) const { return blocks.count(from); }
  bool contains(Operation* from) const { return operations.count(from); }

  void erase(Value from) { values.erase(from.getImpl()); }
  void erase(Block* from) { blocks.erase(from); }
  void erase(Operation* from) { operations.erase(from); }
  void clear() {
    values.clear();
    blocks.clear();
    operations.clear();
  }

  const std::unordered_map<detail::ValueImpl*, detail::ValueImpl*>& getValueMap() const {
    return values;
  }

private:
  std::unordered_map<detail::ValueImpl*, detail::ValueImpl*> values;
  std::unordered_map<Block*, Block*> blocks;
  std::unordered_map<Operation*, Operation*> operations;
};

} // namespace tavrel

#endif // TAVREL_IR_IRMAPPING_H
