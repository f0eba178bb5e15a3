//===- PayloadTemplate.h - Copies of a named op's built payload -*- C++ -*-===//
//
// Parsing a named op rebuilds its payload from the op's region builder. The
// payload depends only on the op name, the block-argument types and the
// attributes the builder reads, so the parser builds it once per such key,
// at an unknown location, and copies it for later ops: a copy creates the
// same ops with the same attributes and properties at the location it is
// given (the parser gives the unknown location, as the builder uses).
// Templates are kept in the dialect's NamedPayloadCache, which also keeps
// the recorded payloads that the payload check compares ops with.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_PAYLOADTEMPLATE_H
#define TAVREL_BRIVEL_OPS_CORE_PAYLOADTEMPLATE_H

#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Region.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel {
namespace brivel {
namespace detail {

class PayloadTemplate {
public:
  /// Takes over `region`, built at an unknown location. Null when a copy
  /// could differ from a fresh build: not one block, no terminator at its
  /// end (a payload that stopped early), ops with regions or successors, or
  /// operands from outside the block.
  static std::unique_ptr<PayloadTemplate> record(std::unique_ptr<Region> region);

  /// Appends a copy of the payload block to `region`, its block arguments
  /// and ops of unknown location at `loc`.
  void instantiate(OpBuilder& builder, Region& region, Location loc) const;

  /// Where an operand comes from: a result of an earlier op of the block,
  /// or a block argument when `producer` is negative.
  struct OperandSource {
    int32_t producer;
    uint32_t number;
  };

  /// The recorded payload block, and the source of every operand of its
  /// ops in block order: the payload check compares a block with these.
  Block& getBlock() const { return payload->front(); }
  ArrayRef<OperandSource> getSources() const { return sources; }

private:
  std::unique_ptr<Region> payload;
  /// The operands of all ops, in block order.
  std::vector<OperandSource> sources;
  /// Sizes a copy's scratch lists once.
  unsigned numOps = 0;
  unsigned maxOperands = 0;
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_PAYLOADTEMPLATE_H
