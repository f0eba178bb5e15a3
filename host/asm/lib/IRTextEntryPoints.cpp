//===- IRTextEntryPoints.cpp - Text forms behind the IR classes -----------===//
//
// The IR classes declare `print` for types, attributes, affine maps,
// locations, operations and blocks, and the dialect base declares default
// parse hooks; the IR layer reaches their bodies through the TextFormHooks
// table, which this file fills when the text layer is linked in.
//
//===----------------------------------------------------------------------===//

#include "TextEntryPoints.h"

#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/asm/OpImplementation.h"

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/TextFormHooks.h"
#include "tavrel/ir/Types.h"

#include "quarn/raw_ostream.h"

#include <cstdint>
#include <type_traits>

using namespace tavrel;

namespace tavrel {
namespace detail {

template <typename T> void DenseArrayAttrImpl<T>::print(AsmPrinter& printer) const {
  print(printer.getStream());
}

template <typename T> void DenseArrayAttrImpl<T>::print(raw_ostream& os) const {
  os << "[";
  bool first = true;
  for (T value : asArrayRef()) {
    if (!first)
      os << ", ";
    first = false;
    if constexpr (std::is_same_v<T, bool>)
      os << (value ? "true" : "false");
    else if constexpr (std::is_floating_point_v<T>)
      printFloatValue(os, quarn::APFloat(value));
    else
      os << int64_t(value);
  }
  os << "]";
}

#define TAVREL_DENSE_ARRAY_PRINT(T)                                                                \
  template void DenseArrayAttrImpl<T>::print(AsmPrinter&) const;                                   \
  template void DenseArrayAttrImpl<T>::print(raw_ostream&) const;
TAVREL_DENSE_ARRAY_PRINT(bool)
TAVREL_DENSE_ARRAY_PRINT(int8_t)
TAVREL_DENSE_ARRAY_PRINT(int16_t)
TAVREL_DENSE_ARRAY_PRINT(int32_t)
TAVREL_DENSE_ARRAY_PRINT(int64_t)
TAVREL_DENSE_ARRAY_PRINT(float)
TAVREL_DENSE_ARRAY_PRINT(double)
#undef TAVREL_DENSE_ARRAY_PRINT

} // namespace detail
} // namespace tavrel

namespace {
void printType(Type type, raw_ostream& os) {
  AsmPrinter printer(os);
  printer.printType(type);
}

void printAttribute(Attribute attr, raw_ostream& os, bool elideType) {
  AsmPrinter printer(os);
  if (elideType)
    printer.printAttributeWithoutType(attr);
  else
    printer.printAttribute(attr);
}

void printAffineExpr(AffineExpr expr, raw_ostream& os) {
  AsmPrinter printer(os);
  printer.printAffineExpr(expr);
}

void printAffineMap(AffineMap map, raw_ostream& os) {
  AsmPrinter printer(os);
  printer.printAffineMap(map);
}

void printLocation(Location loc, raw_ostream& os) {
  AsmPrinter printer(os);
  printer.printLocation(loc);
}

void reportNoParseHook(DialectAsmParser& parser, const Dialect& dialect, StringRef kind) {
  (void)parser.emitError(parser.getCurrentLocation(), "dialect '" + dialect.getNamespace().str() +
                                                          "' provides no " + kind.str() +
                                                          " parsing hook");
}

constexpr detail::TextFormHooks textFormHooks = {
    printType,
    printAttribute,
    printAffineExpr,
    printAffineMap,
    printLocation,
    detail::printOperationText,
    detail::printBlockText,
    reportNoParseHook,
    detail::parseModuleText,
    detail::printModuleText,
};
} // namespace

// Installed while the process starts. The build keeps this object in every
// program that links the text layer by naming this symbol to the linker, so
// a program that only prints still gets the text forms.
extern "C" const bool tavrel_asm_text_forms_installed =
    (detail::installTextFormHooks(&textFormHooks), true);
