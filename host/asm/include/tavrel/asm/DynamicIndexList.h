//===- DynamicIndexList.h - Mixed static/dynamic index lists ----*- C++ -*-===//
//
// Offsets, sizes and strides of slicing ops are written as one bracketed list
// mixing integers and SSA values: `[0, %o, 4]`. The integers go into a
// DenseI64ArrayAttr that holds ShapedType::kDynamic where a value stands; the
// values are kept in order as operands.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_DYNAMICINDEXLIST_H
#define TAVREL_ASM_DYNAMICINDEXLIST_H

#include "tavrel/asm/OpImplementation.h"

namespace tavrel {

/// Reads `[8, %t, ...]` (another delimiter on request; an empty list is
/// allowed). Entries may be `[4]`-bracketed (scalable) when `scalable` is
/// given, and values typed `%v : T` when `valueTypes` is given.
ParseResult parseDynamicIndexList(OpAsmParser& parser,
                                  SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                                  DenseI64ArrayAttr& integers,
                                  DenseBoolArrayAttr* scalable = nullptr,
                                  SmallVectorImpl<Type>* valueTypes = nullptr,
                                  AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);

/// Prints `integers` with the next of `values` at each dynamic entry.
void printDynamicIndexList(OpAsmPrinter& printer, Operation* op, OperandRange values,
                           ArrayRef<int64_t> integers, ArrayRef<bool> scalable = {},
                           TypeRange valueTypes = TypeRange(),
                           AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);

} // namespace tavrel

#endif // TAVREL_ASM_DYNAMICINDEXLIST_H
