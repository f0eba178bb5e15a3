//===- AsmPrinterBase.cpp - Text forms of types and attributes ------------===//
//
// The one place where builtin types, attributes, affine maps and locations
// get their text. Affine expressions print with the dimension or symbol
// before its coefficient, terms in stored order, `a - b` for a + b * -1 and
// for a negative constant term, and parentheses where the grouping would
// otherwise read differently (any binary operand of *, floordiv, ceildiv,
// mod; a sum on the right of + or -). Every printed expression reads back
// as the same uniqued expression.
//
//===----------------------------------------------------------------------===//

#include "tavrel/asm/AsmPrinterBase.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Dialect.h"

#include "quarn/raw_ostream.h"

#include <cstring>
#include <limits>

using namespace tavrel;

// Defaulted out of line, so the code for both destructors is emitted in this file instead of in
// its includers.
AsmPrinter::~AsmPrinter() = default;
DialectAsmPrinter::~DialectAsmPrinter() = default;

//===----------------------------------------------------------------------===//
// Strings and numbers
//===----------------------------------------------------------------------===//

bool AsmPrinter::isBareIdentifier(StringRef text) {
  // Decides whether text can be printed without quotes: `a.b$1` can, `1a` and the empty string
  // cannot. The first character is held to the stricter letter test, while digits, `$` and `.` are
  // accepted after it.
  if (text.empty())
    return false;
  // Explicit ASCII ranges keep the answer independent of the locale, and bytes from 0x80 up fail
  // whether char is signed or not.
  auto isLetter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (!isLetter(text[0]))
    return false;
  for (char c : text)
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '$' && c != '.')
      return false;
  return true;
}

void tavrel::printEscapedString(raw_ostream& os, StringRef text) {
  static const char hexDigits[] = "0123456789ABCDEF";
  os << '"';
  for (char c : text) {
    // The hex digits below are looked up by shifting, so the byte has to be unsigned; a negative
    // char would give a negative index.
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
    case '\\':
      os << "\\\\";
      continue;
    case '"':
      os << "\\\"";
      continue;
    case '\n':
      os << "\\n";
      continue;
    case '\t':
      os << "\\t";
      continue;
    default:
      break;
    }
    // Control characters, DEL and bytes from 0x80 up become a backslash and two hex digits: byte
    // 0x07 prints as \07, and the UTF-8 pair C3 A9 as \C3\A9. Each `continue` in this loop moves
    // on to the next character, not just out of the switch.
    if (u < 0x20 || u >= 0x7F) {
      os << '\\' << hexDigits[u >> 4] << hexDigits[u & 0xF];
      continue;
    }
    os << c;
  }
  os << '"';
}

void tavrel::printFloatValue(raw_ostream& os, const quarn::APFloat& value) {
  if (value.isFinite()) {
    os << value.toString();
    return;
  }
  // Infinities and NaNs print as their bit pattern so they read back exactly.
  static const char hexDigits[] = "0123456789ABCDEF";
  // One hex digit per four bits, leading zeros included, so the digit count reflects the width:
  // f16 infinity is 0x7C00 and f32 infinity 0x7F800000. The loop emits the highest digit first,
  // and testing before the decrement lets the unsigned counter stop at 0.
  unsigned digits = value.getSizeInBits() / 4;
  uint64_t bits = value.getBits();
  os << "0x";
  for (unsigned i = digits; i-- > 0;)
    os << hexDigits[(bits >> (i * 4)) & 0xF];
}

void AsmPrinter::printKeywordOrString(StringRef keyword) {
  if (isBareIdentifier(keyword))
    getStream() << keyword;
  else
    printEscapedString(getStream(), keyword);
}

void AsmPrinter::printString(StringRef text) {
  printEscapedString(getStream(), text);
}

void AsmPrinter::printSymbolName(StringRef name) {
  getStream() << '@';
  printKeywordOrString(name);
}

void AsmPrinter::printFloat(const quarn::APFloat& value) {
  printFloatValue(getStream(), value);
}

// Each extent is followed by its own `x`, including the last, so the element type can be printed
// straight after: 4 and a dynamic extent give `4x?x`, then `f32`. A rank of zero prints nothing,
// which makes `tensor<f32>`.
void AsmPrinter::printDimensionList(ArrayRef<int64_t> shape) {
  for (int64_t extent : shape) {
    if (ShapedType::isDynamic(extent))
      getStream() << '?';
    else
      getStream() << extent;
    getStream() << 'x';
  }
}

//===----------------------------------------------------------------------===//
// Affine expressions and maps
//===----------------------------------------------------------------------===//

namespace {
/// Binding strength of the printed forms.
enum class Precedence { Additive = 0, Multiplicative = 1, Atom = 2 };

// The enumerators are ordered from loosest to tightest and compared with `<` in printExpr, so
// their order matters. Dimensions, symbols and constants are atoms and never need parentheses.
Precedence getPrecedence(AffineExpr e) {
  switch (e.getKind()) {
  case AffineExprKind::Add:
    return Precedence::Additive;
  case AffineExprKind::Mul:
  case AffineExprKind::Mod:
  case AffineExprKind::FloorDiv:
  case AffineExprKind::CeilDiv:
    return Precedence::Multiplicative;
  default:
    return Precedence::Atom;
  }
}

// `required` is the weakest binding the surrounding text accepts; anything looser is wrapped in
// parentheses. In (d0 + d1) * 2 the product asks for an Atom on its left, the sum is only
// Additive, and so it is wrapped. In d0 * 2 + d1 the sum asks for Additive and the product stays
// bare.
void printExpr(raw_ostream& os, AffineExpr e, Precedence required) {
  if (!e) {
    os << "<<NULL AFFINE EXPR>>";
    return;
  }
  switch (e.getKind()) {
  case AffineExprKind::DimId:
    os << 'd' << AffineDimExpr(e).getPosition();
    return;
  case AffineExprKind::SymbolId:
    os << 's' << AffineSymbolExpr(e).getPosition();
    return;
  case AffineExprKind::Constant:
    os << AffineConstantExpr(e).getValue();
    return;
  default:
    break;
  }

  bool parens = getPrecedence(e) < required;
  if (parens)
    os << '(';
  auto bin = AffineBinaryOpExpr(e);
  AffineExpr lhs = bin.getLHS(), rhs = bin.getRHS();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  switch (e.getKind()) {
  case AffineExprKind::Add: {
    // The left side may be another sum, since addition is read left to right. The right side is
    // asked for Multiplicative, so d0 + (d1 + d2) keeps its parentheses and its tree.
    printExpr(os, lhs, Precedence::Additive);
    // a + b * -1 reads a - b, which the parser rebuilds as the same tree.
    // Other negative factors stay "a + b * -3": "a - b * 3" would read back
    // as a + (b * 3) * -1.
    if (auto mul = dyn_cast<AffineBinaryOpExpr>(rhs);
        mul && mul.getKind() == AffineExprKind::Mul && mul.getRHS() == int64_t(-1)) {
      os << " - ";
      printExpr(os, mul.getLHS(), Precedence::Multiplicative);
      break;
    }
    // A negative constant prints as a subtraction: d0 + -3 becomes d0 - 3. The smallest int64_t is
    // left out because negating it overflows; it takes the ` + ` path below and prints with its
    // own sign.
    if (auto c = dyn_cast<AffineConstantExpr>(rhs); c && c.getValue() < 0 && c.getValue() != kMin) {
      os << " - " << -c.getValue();
      break;
    }
    os << " + ";
    printExpr(os, rhs, Precedence::Multiplicative);
    break;
  }
  default: {
    const char* spelling = " * ";
    if (e.getKind() == AffineExprKind::FloorDiv)
      spelling = " floordiv ";
    else if (e.getKind() == AffineExprKind::CeilDiv)
      spelling = " ceildiv ";
    else if (e.getKind() == AffineExprKind::Mod)
      spelling = " mod ";
    // Both sides must be atoms, so even an operand of equal strength is wrapped: (d0 * 2) mod 3
    // keeps its parentheses.
    printExpr(os, lhs, Precedence::Atom);
    os << spelling;
    printExpr(os, rhs, Precedence::Atom);
    break;
  }
  }
  if (parens)
    os << ')';
}
} // namespace

void AsmPrinter::printAffineExpr(AffineExpr expr) {
  printExpr(getStream(), expr, Precedence::Additive);
}

// Prints the form parseAffineMapBody reads, such as `(d0, d1)[s0] -> (d0 + s0, d1)`. The names
// come from the positions alone. The square brackets disappear when there are no symbols, but the
// parentheses stay even when empty.
void AsmPrinter::printAffineMap(AffineMap map) {
  raw_ostream& out = getStream();
  if (!map) {
    out << "<<NULL AFFINE MAP>>";
    return;
  }
  out << '(';
  for (unsigned i = 0, e = map.getNumDims(); i < e; ++i) {
    if (i)
      out << ", ";
    out << 'd' << i;
  }
  out << ')';
  if (map.getNumSymbols()) {
    out << '[';
    for (unsigned i = 0, e = map.getNumSymbols(); i < e; ++i) {
      if (i)
        out << ", ";
      out << 's' << i;
    }
    out << ']';
  }
  out << " -> (";
  bool first = true;
  for (AffineExpr result : map.getResults()) {
    if (!first)
      out << ", ";
    first = false;
    printAffineExpr(result);
  }
  out << ')';
}

//===----------------------------------------------------------------------===//
// Types
//===----------------------------------------------------------------------===//

namespace {
void printStovaMemorySpace(AsmPrinter& printer, Attribute space) {
  // A plain i64 memory space prints as the bare number.
  if (auto intAttr = dyn_cast<IntegerAttr>(space);
      intAttr && intAttr.getType().isSignlessInteger(64)) {
    // Space 3 of type i64 prints as `3`, whereas an i32 space goes through printAttribute and
    // prints as `3 : i32`, which keeps the two apart.
    printer.printAttributeWithoutType(space);
    return;
  }
  printer.printAttribute(space);
}
} // namespace

void AsmPrinter::printType(Type type) {
  raw_ostream& out = getStream();
  if (!type) {
    out << "<<NULL TYPE>>";
    return;
  }
  if (auto intType = dyn_cast<IntegerType>(type)) {
    // A signless type gets no prefix, so 32 bits print as `i32`, `si32` or `ui32`.
    if (intType.isSigned())
      out << 's';
    else if (intType.isUnsigned())
      out << 'u';
    out << 'i' << intType.getWidth();
    return;
  }
  if (isa<IndexType>(type)) {
    out << "index";
    return;
  }
  if (isa<Float16Type>(type)) {
    out << "f16";
    return;
  }
  if (isa<BFloat16Type>(type)) {
    out << "bf16";
    return;
  }
  if (isa<Float32Type>(type)) {
    out << "f32";
    return;
  }
  if (isa<Float64Type>(type)) {
    out << "f64";
    return;
  }
  if (isa<NoneType>(type)) {
    out << "none";
    return;
  }
  if (isa<TokenType>(type)) {
    out << "!tavrel.token";
    return;
  }
  if (auto complex = dyn_cast<ComplexType>(type)) {
    out << "complex<";
    printType(complex.getElementType());
    out << '>';
    return;
  }
  if (auto fn = dyn_cast<FunctionType>(type)) {
    out << '(';
    bool first = true;
    for (Type input : fn.getInputs()) {
      if (!first)
        out << ", ";
      first = false;
      printType(input);
    }
    out << ") -> ";
    ArrayRef<Type> results = fn.getResults();
    // A single result prints bare, as in `(i32) -> i64`, unless it is itself a function type. That
    // one is parenthesized so its arrow is not read as part of the outer type. Zero or several
    // results also take the parenthesized form.
    if (results.size() == 1 && !isa<FunctionType>(results[0])) {
      printType(results[0]);
      return;
    }
    out << '(';
    first = true;
    for (Type result : results) {
      if (!first)
        out << ", ";
      first = false;
      printType(result);
    }
    out << ')';
    return;
  }
  if (auto tensor = dyn_cast<RankedTensorType>(type)) {
    out << "tensor<";
    printDimensionList(tensor.getShape());
    printType(tensor.getElementType());
    if (Attribute encoding = tensor.getEncoding()) {
      out << ", ";
      printAttribute(encoding);
    }
    out << '>';
    return;
  }
  if (auto tensor = dyn_cast<UnrankedTensorType>(type)) {
    out << "tensor<*x";
    printType(tensor.getElementType());
    out << '>';
    return;
  }
  if (auto vector = dyn_cast<VectorType>(type)) {
    out << "vector<";
    printDimensionList(vector.getShape());
    printType(vector.getElementType());
    out << '>';
    return;
  }
  if (auto stova = dyn_cast<StovaType>(type)) {
    out << "stova<";
    printDimensionList(stova.getShape());
    printType(stova.getElementType());
    // Layout and memory space are both optional and have no label. When both are present the
    // layout comes first, so the order of these two blocks is part of the text format.
    if (Attribute layout = stova.getLayout()) {
      out << ", ";
      printAttribute(layout);
    }
    if (Attribute space = stova.getMemorySpace()) {
      out << ", ";
      printStovaMemorySpace(*this, space);
    }
    out << '>';
    return;
  }
  if (auto stova = dyn_cast<UnrankedStovaType>(type)) {
    out << "stova<*x";
    printType(stova.getElementType());
    if (Attribute space = stova.getMemorySpace()) {
      out << ", ";
      printStovaMemorySpace(*this, space);
    }
    out << '>';
    return;
  }
  // A dialect type: "!ns." then the dialect's hook.
  if (Dialect* dialect = type.getDialect()) {
    out << '!' << dialect->getNamespace() << '.';
    // The dialect's printer writes to the same stream, so the hook's text follows the prefix
    // directly. The hook must print just what comes after `!ns.`.
    DialectAsmPrinter dialectPrinter(out);
    dialect->printType(type, dialectPrinter);
    return;
  }
  // Without a dialect to ask, the registered name is all that can be printed.
  out << '!' << type.getAbstractType().getName();
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

namespace {
/// The value of an integer of `type` in decimal (unsigned types unsigned,
/// i1 as true/false).
void printIntegerValue(raw_ostream& os, Type type, const quarn::APInt& value) {
  // Tested first, because as a signed one-bit number a true value would print as -1.
  if (type.isSignlessInteger(1)) {
    os << (value.isZero() ? "false" : "true");
    return;
  }
  bool isUnsigned = type.isUnsignedInteger();
  // Up to 64 bits the value fits a machine integer. The same eight set bits print as 255 for ui8
  // and as -1 for i8 or si8. Wider values go through toString, whose argument asks for the signed
  // reading.
  if (value.getBitWidth() <= 64) {
    if (isUnsigned)
      os << value.getZExtValue();
    else
      os << value.getSExtValue();
    return;
  }
  os << value.toString(!isUnsigned);
}

void printDenseElement(raw_ostream& os, DenseElementsAttr attr, int64_t index) {
  Type element = attr.getElementType();
  // Takes both an integer and a float and uses the one that matches the scalar type; callers pass
  // a dummy for the other.
  auto printScalar = [&](Type scalar, const quarn::APInt& intValue,
                         const quarn::APFloat& floatValue) {
    if (isa<FloatType>(scalar))
      printFloatValue(os, floatValue);
    else
      printIntegerValue(os, scalar, intValue);
  };
  if (auto complex = dyn_cast<ComplexType>(element)) {
    // Complex elements read as their attribute pair.
    auto parts = attr.getValues<ArrayAttr>()[index];
    os << '(';
    // The two parts print as `(real, imaginary)`, each without a type, since the element type is
    // already given by the type printed after the attribute.
    for (unsigned i = 0; i < 2; ++i) {
      if (i)
        os << ", ";
      Attribute part = parts ? parts[i] : Attribute();
      if (auto f = dyn_cast_or_null<FloatAttr>(part))
        printFloatValue(os, f.getValue());
      else if (auto n = dyn_cast_or_null<IntegerAttr>(part))
        printIntegerValue(os, n.getType(), n.getValue());
    }
    os << ')';
    return;
  }
  if (isa<FloatType>(element)) {
    printScalar(element, quarn::APInt(), attr.getValues<quarn::APFloat>()[index]);
    return;
  }
  printScalar(element, attr.getValues<quarn::APInt>()[index], quarn::APFloat(0.0));
}

/// Nested brackets following the shape, elements in row-major order.
void printDenseNested(raw_ostream& os, DenseElementsAttr attr, ArrayRef<int64_t> shape,
                      unsigned dim, int64_t& next) {
  // Past the last dimension one element is printed. `next` is shared by reference through the
  // whole recursion and advances once per element, which yields row-major order: shape 2x3 prints
  // `[[0, 1, 2], [3, 4, 5]]` for elements 0 to 5. Rank zero prints one element with no brackets,
  // and an extent of 0 prints `[]`.
  if (dim == shape.size()) {
    printDenseElement(os, attr, next++);
    return;
  }
  os << '[';
  for (int64_t i = 0; i < shape[dim]; ++i) {
    if (i)
      os << ", ";
    printDenseNested(os, attr, shape, dim + 1, next);
  }
  os << ']';
}

void printDenseArrayValues(raw_ostream& os, DenseArrayAttr attr) {
  Type element = attr.getElementType();
  ArrayRef<char> raw = attr.getRawData();
  int64_t size = attr.getSize();
  // The first argument serves just to choose T. The raw data is a char array with no alignment
  // promised for T, so the bytes are copied out with memcpy instead of being read through a cast
  // pointer.
  auto read = [&](auto zero, int64_t i) {
    using T = decltype(zero);
    T value;
    std::memcpy(&value, raw.data() + size_t(i) * sizeof(T), sizeof(T));
    return value;
  };
  for (int64_t i = 0; i < size; ++i) {
    // The first element gets a space to follow the colon already printed, giving `array<i32: 1,
    // 2>`. The narrow integers below are widened to int64_t so that an int8_t prints as a number
    // and not as a character.
    os << (i ? ", " : " ");
    if (element.isInteger(1))
      os << (read(bool(), i) ? "true" : "false");
    else if (element.isInteger(8))
      os << int64_t(read(int8_t(), i));
    else if (element.isInteger(16))
      os << int64_t(read(int16_t(), i));
    else if (element.isInteger(32))
      os << int64_t(read(int32_t(), i));
    else if (element.isInteger(64))
      os << read(int64_t(), i);
    else if (element.isF32())
      printFloatValue(os, quarn::APFloat(read(float(), i)));
    else if (element.isF64())
      printFloatValue(os, quarn::APFloat(read(double(), i)));
  }
}

void printStridedValue(raw_ostream& os, int64_t value) {
  if (ShapedType::isDynamic(value))
    os << '?';
  else
    os << value;
}
} // namespace

// Adds the ` : type` suffix to integers, floats and dense elements, and leaves the rest to
// printAttributeWithoutType. Signless i1 gets no suffix because `true` and `false` already imply
// the type.
void AsmPrinter::printAttribute(Attribute attr) {
  raw_ostream& out = getStream();
  if (!attr) {
    out << "<<NULL ATTRIBUTE>>";
    return;
  }
  if (auto intAttr = dyn_cast<IntegerAttr>(attr)) {
    printIntegerValue(out, intAttr.getType(), intAttr.getValue());
    if (!intAttr.getType().isSignlessInteger(1)) {
      out << " : ";
      printType(intAttr.getType());
    }
    return;
  }
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    printFloatValue(out, floatAttr.getValue());
    out << " : ";
    printType(floatAttr.getType());
    return;
  }
  if (auto dense = dyn_cast<DenseElementsAttr>(attr)) {
    printAttributeWithoutType(attr);
    out << " : ";
    printType(dense.getType());
    return;
  }
  printAttributeWithoutType(attr);
}

void AsmPrinter::printAttributeWithoutType(Attribute attr) {
  raw_ostream& out = getStream();
  if (!attr) {
    out << "<<NULL ATTRIBUTE>>";
    return;
  }
  if (auto str = dyn_cast<StringAttr>(attr)) {
    printString(str.getValue());
    return;
  }
  if (auto intAttr = dyn_cast<IntegerAttr>(attr)) {
    printIntegerValue(out, intAttr.getType(), intAttr.getValue());
    return;
  }
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    printFloatValue(out, floatAttr.getValue());
    return;
  }
  if (isa<UnitAttr>(attr)) {
    out << "unit";
    return;
  }
  if (auto typeAttr = dyn_cast<TypeAttr>(attr)) {
    printType(typeAttr.getValue());
    return;
  }
  if (auto array = dyn_cast<ArrayAttr>(attr)) {
    out << '[';
    bool first = true;
    for (Attribute element : array) {
      if (!first)
        out << ", ";
      first = false;
      // Elements are printed with their types even though the outer call leaves the type off, so
      // an array reads `[1 : i64, 2 : i32]`.
      printAttribute(element);
    }
    out << ']';
    return;
  }
  if (auto dict = dyn_cast<DictionaryAttr>(attr)) {
    out << '{';
    bool first = true;
    for (const NamedAttribute& entry : dict) {
      if (!first)
        out << ", ";
      first = false;
      printKeywordOrString(entry.getNameStr());
      // A unit value is implied by the name alone, so the dictionary prints `{a, b = 1 : i64}` and
      // not `a = unit`.
      if (isa<UnitAttr>(entry.getValue()))
        continue;
      out << " = ";
      printAttribute(entry.getValue());
    }
    out << '}';
    return;
  }
  if (auto mapAttr = dyn_cast<AffineMapAttr>(attr)) {
    out << "affine_map<";
    printAffineMap(mapAttr.getValue());
    out << '>';
    return;
  }
  if (auto ref = dyn_cast<SymbolRefAttr>(attr)) {
    // Each part of the path gets its own `@`, as in `@a::@b`, and is quoted separately if it is
    // not a bare identifier.
    printSymbolName(ref.getRootReference().getValue());
    for (Attribute nested : ref.getNestedReferences()) {
      out << "::";
      printSymbolName(cast<FlatSymbolRefAttr>(nested).getValue());
    }
    return;
  }
  if (auto dense = dyn_cast<DenseElementsAttr>(attr)) {
    out << "dense<";
    // A splat prints its one value without brackets, as in `dense<0>`; the shape is then known
    // just from the type, which printAttribute adds.
    if (dense.isSplat()) {
      printDenseElement(out, dense, 0);
    } else {
      int64_t next = 0;
      printDenseNested(out, dense, dense.getType().getShape(), 0, next);
    }
    out << '>';
    return;
  }
  if (auto array = dyn_cast<DenseArrayAttr>(attr)) {
    out << "array<";
    printType(array.getElementType());
    if (array.getSize() > 0) {
      out << ':';
      printDenseArrayValues(out, array);
    }
    out << '>';
    return;
  }
  if (auto strided = dyn_cast<StridedLayoutAttr>(attr)) {
    out << "strided<[";
    bool first = true;
    for (int64_t stride : strided.getStrides()) {
      if (!first)
        out << ", ";
      first = false;
      printStridedValue(out, stride);
    }
    out << ']';
    // A zero offset is left out, so `strided<[4, 1]>` means offset 0. Dynamic strides and offsets
    // print as `?`.
    if (strided.getOffset() != 0) {
      out << ", offset: ";
      printStridedValue(out, strided.getOffset());
    }
    out << '>';
    return;
  }
  if (auto loc = dyn_cast<LocationAttr>(attr)) {
    printLocation(Location(loc));
    return;
  }
  // A dialect attribute: "#ns." then the dialect's hook.
  if (Dialect* dialect = attr.getDialect()) {
    out << '#' << dialect->getNamespace() << '.';
    DialectAsmPrinter dialectPrinter(out);
    dialect->printAttribute(attr, dialectPrinter);
    return;
  }
  out << '#' << attr.getAbstractAttribute().getName();
}

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

namespace {
// Prints a location without the `loc(...)` wrapper. Nested locations recurse here and not through
// printLocation, so the wrapper appears once, around the outermost one.
void printLocationBody(AsmPrinter& printer, Location loc) {
  raw_ostream& out = printer.getStream();
  if (!loc || isa<UnknownLoc>(loc)) {
    out << "unknown";
    return;
  }
  if (auto file = dyn_cast<FileLineColLoc>(loc)) {
    printer.printString(file.getFilename().getValue());
    out << ':' << file.getLine() << ':' << file.getColumn();
    return;
  }
  if (auto name = dyn_cast<NameLoc>(loc)) {
    printer.printString(name.getName().getValue());
    Location child = name.getChildLoc();
    // An unknown child adds no information and is dropped, leaving just the name; a known one
    // prints as `"f"("a":3:5)`.
    if (child && !isa<UnknownLoc>(child)) {
      out << '(';
      printLocationBody(printer, child);
      out << ')';
    }
    return;
  }
  if (auto fused = dyn_cast<FusedLoc>(loc)) {
    out << "fused";
    // Metadata is optional and goes between the keyword and the list: `fused<"m">["a":1:2,
    // "b":3:4]`.
    if (Attribute metadata = fused.getMetadata()) {
      out << '<';
      printer.printAttribute(metadata);
      out << '>';
    }
    out << '[';
    bool first = true;
    for (Location inner : fused.getLocations()) {
      if (!first)
        out << ", ";
      first = false;
      printLocationBody(printer, inner);
    }
    out << ']';
    return;
  }
  // Any other kind of location prints as unknown, so its details do not survive a round trip
  // through text.
  out << "unknown";
}
} // namespace

void AsmPrinter::printLocation(Location loc) {
  getStream() << "loc(";
  printLocationBody(*this, loc);
  getStream() << ')';
}
