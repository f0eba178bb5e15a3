//===- Builder.h - Convenience construction of types and attributes -*- C++ -*-===//
//
// Builder bundles a context with shorthands for the builtin types,
// attributes, locations and affine expressions and maps. It creates no
// operations; OpBuilder (OpBuilder.h) derives from it and adds insertion.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BUILDER_H
#define TAVREL_IR_BUILDER_H

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Location.h"

#include <cstdint>
#include <string>

namespace tavrel {

// Turns plain C++ values into the IR's types, attributes, locations and affine maps, so that
// callers need not pass a context each time. The one piece of state is the context pointer, which
// getType forwards as the first argument of a type's static get. Calls keep no record of earlier
// ones, so they can come in any order. What comes back is a handle to uniqued attribute storage:
// asking twice for the same attribute gives equal handles, not two objects.
class Builder {
public:
  // Explicit, so a bare context pointer is not silently converted where a Builder is expected.
  explicit Builder(TavrelContext* context) : context(context) {}

  TavrelContext* getContext() const { return context; }

  //===--- Types ----------------------------------------------------------===//

  IndexType getIndexType();
  IntegerType getI1Type();
  IntegerType getI2Type();
  IntegerType getI4Type();
  IntegerType getI8Type();
  IntegerType getI16Type();
  IntegerType getI32Type();
  IntegerType getI64Type();
  IntegerType getIntegerType(unsigned width);
  IntegerType getIntegerType(unsigned width, bool isSigned);
  FloatType getF16Type();
  FloatType getBF16Type();
  FloatType getF32Type();
  FloatType getF64Type();
  NoneType getNoneType();
  TokenType getTokenType();
  ComplexType getComplexType(Type elementType);
  FunctionType getFunctionType(ArrayRef<Type> inputs, ArrayRef<Type> results);
  // Ty cannot be deduced and must be named by the caller. Its static get has to accept the context
  // first, followed by args in the order given, otherwise the call does not compile.
  template <typename Ty, typename... Args> Ty getType(Args&&... args) {
    return Ty::get(context, std::forward<Args>(args)...);
  }

  //===--- Attributes -----------------------------------------------------===//

  NamedAttribute getNamedAttr(StringRef name, Attribute value);
  UnitAttr getUnitAttr();
  // BoolAttr derives from IntegerAttr with type i1, so the result can also be passed where an
  // IntegerAttr is expected.
  BoolAttr getBoolAttr(bool value);
  DictionaryAttr getDictionaryAttr(ArrayRef<NamedAttribute> entries);
  // The stored integer has the width of the type, so high bits do not survive: IntegerAttr::get
  // truncates 300 to 44 for an 8-bit type (300 - 256).
  IntegerAttr getIntegerAttr(Type type, int64_t value);
  IntegerAttr getIntegerAttr(Type type, const quarn::APInt& value);
  FloatAttr getFloatAttr(Type type, double value);
  FloatAttr getFloatAttr(Type type, const quarn::APFloat& value);
  StringAttr getStringAttr(const Twine& text);
  StringAttr getStringAttr(StringRef text);
  // An exact match for literals, which spares overload resolution a choice between Twine and
  // StringRef. The length is found by scanning for the terminator, so text with an embedded NUL
  // must come in as a StringRef or std::string.
  StringAttr getStringAttr(const char* text) { return getStringAttr(StringRef(text)); }
  StringAttr getStringAttr(const std::string& text) { return getStringAttr(StringRef(text)); }
  ArrayAttr getArrayAttr(ArrayRef<Attribute> elements);
  TypeAttr getTypeAttr(Type type);
  FlatSymbolRefAttr getFlatSymbolRefAttr(StringRef name);

  // The type is part of an attribute, so index 5 and i64 5 are different attributes although both
  // hold 64 bits.
  IntegerAttr getIndexAttr(int64_t value);
  IntegerAttr getI1IntegerAttr(bool value);
  IntegerAttr getI8IntegerAttr(int8_t value);
  IntegerAttr getI16IntegerAttr(int16_t value);
  IntegerAttr getI32IntegerAttr(int32_t value);
  IntegerAttr getI64IntegerAttr(int64_t value);
  /// si32 attribute.
  IntegerAttr getSI32IntegerAttr(int32_t value);
  /// ui32 attribute.
  IntegerAttr getUI32IntegerAttr(uint32_t value);
  // Half precision has 11 significant bits, so 2049.0f lies midway between 2048 and 2050 and
  // rounds to even, giving 2048.
  FloatAttr getF16FloatAttr(float value);
  FloatAttr getF32FloatAttr(float value);
  FloatAttr getF64FloatAttr(double value);

  /// 0 (or 0.0) of an integer, index or float type; a splat of it for a
  /// static shaped type; null for any other type.
  TypedAttr getZeroAttr(Type type);
  /// 1 (or 1.0) likewise.
  TypedAttr getOneAttr(Type type);

  // A std::vector<bool> cannot be passed, as it packs bits and has no contiguous bool storage.
  // Read the result with getAsValueRange<BoolAttr>, which yields bool; with IntegerAttr it yields
  // APInt.
  ArrayAttr getBoolArrayAttr(ArrayRef<bool> values);
  ArrayAttr getI32ArrayAttr(ArrayRef<int32_t> values);
  ArrayAttr getI64ArrayAttr(ArrayRef<int64_t> values);
  ArrayAttr getIndexArrayAttr(ArrayRef<int64_t> values);
  ArrayAttr getF32ArrayAttr(ArrayRef<float> values);
  ArrayAttr getF64ArrayAttr(ArrayRef<double> values);
  ArrayAttr getStrArrayAttr(ArrayRef<StringRef> values);
  ArrayAttr getTypeArrayAttr(ArrayRef<Type> values);
  ArrayAttr getAffineMapArrayAttr(ArrayRef<AffineMap> maps);

  // The dense forms keep raw elements under one element type instead of an attribute per element.
  // They are a different kind from ArrayAttr, so a dyn_cast between the two gives null.
  DenseBoolArrayAttr getDenseBoolArrayAttr(ArrayRef<bool> values);
  DenseI8ArrayAttr getDenseI8ArrayAttr(ArrayRef<int8_t> values);
  DenseI16ArrayAttr getDenseI16ArrayAttr(ArrayRef<int16_t> values);
  DenseI32ArrayAttr getDenseI32ArrayAttr(ArrayRef<int32_t> values);
  DenseI64ArrayAttr getDenseI64ArrayAttr(ArrayRef<int64_t> values);
  DenseF32ArrayAttr getDenseF32ArrayAttr(ArrayRef<float> values);
  DenseF64ArrayAttr getDenseF64ArrayAttr(ArrayRef<double> values);

  /// tensor<Nxi32> / tensor<Nxi64> / tensor<Nxindex> dense elements.
  DenseIntElementsAttr getI32TensorAttr(ArrayRef<int32_t> values);
  // N is the number of values. Equal values collapse to a splat: {4, 4, 4} is stored once, yet
  // getValues still answers 4 at indices 0 to 2.
  DenseIntElementsAttr getI64TensorAttr(ArrayRef<int64_t> values);
  DenseIntElementsAttr getIndexTensorAttr(ArrayRef<int64_t> values);
  /// vector<Nxi32> / vector<Nxi64> dense elements.
  DenseIntElementsAttr getI32VectorAttr(ArrayRef<int32_t> values);
  DenseIntElementsAttr getI64VectorAttr(ArrayRef<int64_t> values);

  AffineMapAttr getAffineMapAttr(AffineMap map);
  // The offset comes first here but last in the printed form: kDynamic with strides {8, 1} prints
  // as strided<[8, 1], offset: ?>, and its map is (d0, d1)[s0] -> (s0 + d0 * 8 + d1).
  StridedLayoutAttr getStridedLayoutAttr(int64_t offset, ArrayRef<int64_t> strides);

  //===--- Locations ------------------------------------------------------===//

  Location getUnknownLoc();
  Location getFileLineColLoc(StringAttr filename, unsigned line, unsigned column);
  Location getFileLineColLoc(StringRef filename, unsigned line, unsigned column);
  Location getNameLoc(StringRef name);
  // Metadata left out is a null Attribute.
  Location getFusedLoc(ArrayRef<Location> locs, Attribute metadata = {});

  //===--- Affine expressions and maps ------------------------------------===//

  AffineExpr getAffineDimExpr(unsigned position);
  // Symbols are numbered apart from dimensions: position 0 is s0 here and d0 in getAffineDimExpr.
  AffineExpr getAffineSymbolExpr(unsigned position);
  AffineExpr getAffineConstantExpr(int64_t constant);
  AffineMap getEmptyAffineMap();
  AffineMap getConstantAffineMap(int64_t value);
  /// (d0) -> (d0).
  AffineMap getDimIdentityMap();
  AffineMap getMultiDimIdentityMap(unsigned rank);
  /// ()[s0] -> (s0).
  AffineMap getSymbolIdentityMap();
  /// (d0) -> (d0 + shift).
  AffineMap getSingleDimShiftAffineMap(int64_t shift);
  /// `map` with `shift` added to every result; null when `map` is null.
  AffineMap getShiftedAffineMap(AffineMap map, int64_t shift);

protected:
  // Borrowed, not owned: copies of a Builder share the same context, which must outlive them.
  TavrelContext* context;
};

} // namespace tavrel

#endif // TAVREL_IR_BUILDER_H
