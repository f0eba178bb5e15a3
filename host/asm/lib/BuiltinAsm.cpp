//===- BuiltinAsm.cpp - Text forms of builtin ops and attributes ----------===//
//
// `module @name attributes {...} { ... }` (name and attributes optional) and
// the bracket form `[1, 2]` of dense arrays used by op assembly formats.
//
//===----------------------------------------------------------------------===//
#include "TextEntryPoints.h"

#include "tavrel/asm/OpImplementation.h"

#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Region.h"

using namespace tavrel;

// Reads and prints the text of a module, and reads bracketed dense arrays. Parsing a module fills
// the operation state in the order of the text: optional name, optional attributes, then the body
// region. Printing walks the same order, so the two must change together. The array parser
// collects the elements in a local vector and builds the attribute only when the whole list has
// parsed.
ParseResult tavrel::detail::parseModuleText(OpAsmParser& parser, OperationState& state) {
  StringAttr name;
  // A missing name is no error: the module then simply has no `sym_name` attribute.
  if (succeeded(parser.parseOptionalSymbolName(name)))
    state.addAttribute("sym_name", name);
  if (parser.parseOptionalAttrDictWithKeyword(state.attributes))
    return failure();
  Region* body = state.addRegion();
  if (parser.parseRegion(*body))
    return failure();
  // The body always has its one block, even when written `{}`.
  if (body->empty())
    body->push_back(new Block());
  return success();
}

void tavrel::detail::printModuleText(ModuleOp module, OpAsmPrinter& printer) {
  if (std::optional<StringRef> name = module.getSymName()) {
    printer.getStream() << " ";
    printer.printSymbolName(*name);
  }
  // `sym_name` is left out because it was already printed as `@name`; otherwise the name would
  // appear twice.
  printer.printOptionalAttrDictWithKeyword(module.getOperation()->getAttrDictionary().getValue(),
                                           {"sym_name"});
  printer.getStream() << " ";
  printer.printRegion(module.getBodyRegion(), /*printEntryBlockArgs=*/false,
                      /*printBlockTerminators=*/true);
}

template <typename T>
Attribute tavrel::detail::DenseArrayAttrImpl<T>::parse(AsmParser& parser, Type) {
  // Stays local, so an element that fails halfway through the list yields a null attribute and no
  // partial array.
  SmallVector<T, 8> values;
  if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
        if constexpr (std::is_same_v<T, bool>) {
          // Booleans are accepted as keywords or as 0 and 1, so `[true, 0]` gives true, false.
          if (succeeded(parser.parseOptionalKeyword("true"))) {
            values.push_back(true);
            return success();
          }
          if (succeeded(parser.parseOptionalKeyword("false"))) {
            values.push_back(false);
            return success();
          }
          int64_t bit;
          // Taken before the integer is read, so that the error points at the number and not at
          // what follows it.
          SMLoc loc = parser.getCurrentLocation();
          if (parser.parseInteger(bit))
            return failure();
          // Reading into a wide integer lets a value such as 2 be rejected here instead of
          // silently turning into true.
          if (bit != 0 && bit != 1)
            return parser.emitError(loc, "expected a boolean value");
          values.push_back(bit != 0);
          return success();
        } else if constexpr (std::is_floating_point_v<T>) {
          double value;
          if (parser.parseFloat(value))
            return failure();
          // The value is read as a double, so for float elements this cast rounds it to the
          // nearest float.
          values.push_back(T(value));
          return success();
        } else {
          T value;
          if (parser.parseInteger(value))
            return failure();
          values.push_back(value);
          return success();
        }
      }))
    return Attribute();
  return DenseArrayAttrImpl<T>::get(parser.getContext(), values);
}

namespace tavrel::detail {
// The body of `parse` is visible only here, so each element type needs its own instantiation; a
// new one also needs its `print` counterpart.
template Attribute DenseArrayAttrImpl<bool>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int8_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int16_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int32_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int64_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<float>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<double>::parse(AsmParser&, Type);
} // namespace tavrel::detail
