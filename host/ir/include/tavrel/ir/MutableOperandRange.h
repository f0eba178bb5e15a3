//===- MutableOperandRange.h - Editable runs of operands --------*- C++ -*-===//
//
// A MutableOperandRange is a window [start, start + length) on an
// operation's operands that can be assigned, appended to and erased from.
// When it belongs to an operand group sized by a segment attribute
// ("operandSegmentSizes"), it is bound to (group index, the attribute): after
// every change the group's new length is written into a copy of the array
// and stored with `owner->setAttr`, which lands in the properties record. A
// binding whose array has no entry for the group leaves the counts alone.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_MUTABLEOPERANDRANGE_H
#define TAVREL_IR_MUTABLEOPERANDRANGE_H

#include "tavrel/ir/Operation.h"

#include <optional>
#include <utility>

namespace tavrel {

class MutableOperandRange {
public:
  /// (group index, (segment attribute name, current DenseI32ArrayAttr)).
  using OperandSegment = std::pair<unsigned, NamedAttribute>;

  MutableOperandRange(Operation* owner, unsigned start, unsigned length,
                      ArrayRef<OperandSegment> operandSegments = {});
  /// Every operand of `owner`.
  explicit MutableOperandRange(Operation* owner);
  /// The single operand `operand`.
  MutableOperandRange(OpOperand& operand);

  /// A sub-range, which also keeps this range's bindings (and adds
  /// `segment` when given).
  MutableOperandRange slice(unsigned subStart, unsigned subLen,
                            std::optional<OperandSegment> segment = std::nullopt) const;

  /// Appends values at the end of the range.
  void append(ValueRange values);
  /// Replaces the range's operands by `values`.
  void assign(ValueRange values);
  void assign(Value value);
  /// Erases [subStart, subStart + subLen) of the range.
  void erase(unsigned subStart, unsigned subLen = 1);
  void clear();

  unsigned size() const { return length; }
  bool empty() const { return length == 0; }
  Operation* getOwner() const { return owner; }
  unsigned getStart() const { return start; }

  /// The range as values.
  operator OperandRange() const;
  OperandRange getAsOperandRange() const { return OperandRange(*this); }
  TypeRange getTypes() const { return getAsOperandRange().getTypes(); }
  /// Operand `index` of the range.
  OpOperand& operator[](unsigned index) const;

  OpOperand* begin() const;
  OpOperand* end() const;

private:
  /// Writes the new group length into each bound segment array.
  void updateLength(unsigned newLength);

  Operation* owner;
  unsigned start, length;
  SmallVector<OperandSegment, 1> operandSegments;
};

} // namespace tavrel

#endif // TAVREL_IR_MUTABLEOPERANDRANGE_H
