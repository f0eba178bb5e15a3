//===- IRTextEntryPoints.cpp - Text forms behind the IR classes -----------===//
//
// The IR classes declare `print` for types, attributes, affine maps and
// locations, and the dialect base declares default parse hooks; their
// bodies need the printer and the parser, so they live here and the IR
// layer never includes the text layer.
//
//===----------------------------------------------------------------------===//

#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/asm/OpImplementation.h"

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Types.h"

#include "quarn/raw_ostream.h"

#include <cstdint>
#include <type_traits>

using namespace tavrel;

void Type::print(raw_ostream& os) const {
  AsmPrinter printer(os);
  printer.printType(*this);
}

void Attribute::print(raw_ostream& os, bool elideType) const {
  AsmPrinter printer(os);
  if (elideType)
    printer.printAttributeWithoutType(*this);
  else
    printer.printAttribute(*this);
}

void AffineExpr::print(raw_ostream& os) const {
  AsmPrinter printer(os);
  printer.printAffineExpr(*this);
}

void AffineMap::print(raw_ostream& os) const {
  AsmPrinter printer(os);
  printer.printAffineMap(*this);
}

void Location::print(raw_ostream& os) const {
  AsmPrinter printer(os);
  printer.printLocation(*this);
}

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

Attribute Dialect::parseAttribute(DialectAsmParser& parser, Type) const {
  (void)parser.emitError(parser.getCurrentLocation(),
                         "dialect '" + name + "' provides no attribute parsing hook");
  return Attribute();
}

Type Dialect::parseType(DialectAsmParser& parser) const {
  (void)parser.emitError(parser.getCurrentLocation(),
                         "dialect '" + name + "' provides no type parsing hook");
  return Type();
}
