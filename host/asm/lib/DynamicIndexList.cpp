//===- DynamicIndexList.cpp - Mixed static/dynamic index lists ------------===//
#include "tavrel/asm/DynamicIndexList.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;

// Converts between a bracketed list that mixes SSA operands with integer literals and its split
// storage. The integer array has one entry per list element, with `ShapedType::kDynamic` marking
// the places whose value comes from the operand list. Operands and their types are stored only for
// those places, in list order, and the printer pairs them up again by counting markers. With
// scalable flags, `[%a, 4, [8]]` parses to integers {kDynamic, 4, 8}, one operand and flags
// {false, false, true}.
ParseResult tavrel::parseDynamicIndexList(OpAsmParser& parser,
                                          SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                                          DenseI64ArrayAttr& integers, DenseBoolArrayAttr* scalable,
                                          SmallVectorImpl<Type>* valueTypes,
                                          AsmParser::Delimiter delimiter) {
  SmallVector<int64_t, 4> statics;
  SmallVector<bool, 4> scalableFlags;
  auto parseEntry = [&]() -> ParseResult {
    // An inner `[` is looked for only if the caller asked for scalable flags; otherwise it is not
    // part of the syntax.
    bool isScalable = scalable && succeeded(parser.parseOptionalLSquare());
    OpAsmParser::UnresolvedOperand operand;
    OptionalParseResult parsedValue = parser.parseOptionalOperand(operand);
    if (parsedValue.has_value()) {
      if (failed(*parsedValue))
        return failure();
      values.push_back(operand);
      // The marker keeps the integers aligned with the list positions, which the printer relies
      // on.
      statics.push_back(ShapedType::kDynamic);
      if (valueTypes) {
        Type type;
        // The type belongs to the operand and stands inside any scalable bracket, as in `[%a :
        // index]`.
        if (parser.parseColonType(type))
          return failure();
        valueTypes->push_back(type);
      }
    } else {
      int64_t value;
      if (parser.parseInteger(value))
        return parser.emitError(parser.getCurrentLocation(), "expected SSA value or integer");
      statics.push_back(value);
    }
    // Pushed for fixed entries as well, so the flags have the same length as the integers.
    scalableFlags.push_back(isScalable);
    if (isScalable && parser.parseRSquare())
      return failure();
    return success();
  };
  if (parser.parseCommaSeparatedList(delimiter, parseEntry, " in dynamic index list"))
    return failure();
  // The output attributes are set only once the whole list has parsed, while operands and types
  // are appended along the way.
  integers = DenseI64ArrayAttr::get(parser.getContext(), statics);
  if (scalable)
    *scalable = DenseBoolArrayAttr::get(parser.getContext(), scalableFlags);
  return success();
}

void tavrel::printDynamicIndexList(OpAsmPrinter& printer, Operation*, OperandRange values,
                                   ArrayRef<int64_t> integers, ArrayRef<bool> scalable,
                                   TypeRange valueTypes, AsmParser::Delimiter delimiter) {
  StringRef open = "[", close = "]";
  switch (delimiter) {
  case AsmParser::Delimiter::Paren:
  case AsmParser::Delimiter::OptionalParen:
    open = "(", close = ")";
    break;
  case AsmParser::Delimiter::LessGreater:
  case AsmParser::Delimiter::OptionalLessGreater:
    open = "<", close = ">";
    break;
  case AsmParser::Delimiter::Braces:
  case AsmParser::Delimiter::OptionalBraces:
    open = "{", close = "}";
    break;
  case AsmParser::Delimiter::None:
    open = "", close = "";
    break;
  // The remaining delimiters keep the square brackets set above.
  default:
    break;
  }
  raw_ostream& os = printer.getStream();
  os << open;
  size_t nextValue = 0;
  for (size_t i = 0; i < integers.size(); ++i) {
    if (i)
      os << ", ";
    // The flags may be shorter than the integers, or empty; entries beyond their end print as not
    // scalable.
    bool isScalable = i < scalable.size() && scalable[i];
    if (isScalable)
      os << "[";
    if (ShapedType::isDynamic(integers[i])) {
      if (nextValue < values.size()) {
        printer.printOperand(values[nextValue]);
        if (nextValue < valueTypes.size()) {
          os << " : ";
          printer.printType(valueTypes[nextValue]);
        }
      } else {
        // Too few operands print a visible placeholder, so that an inconsistent operation can
        // still be dumped.
        os << "<<MISSING VALUE>>";
      }
      ++nextValue;
    } else {
      os << integers[i];
    }
    if (isScalable)
      os << "]";
  }
  os << close;
}
