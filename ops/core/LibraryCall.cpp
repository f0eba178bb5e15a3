//===- LibraryCall.cpp - Library-call names and shared map routines --------===//
//
// generateLibraryCallName builds the name of the external routine a
// structured op lowers to: "brivel_fill_f32_view4xsxf32" for a fill of an
// f32 into a stova<4x?xf32>. appendMangledType writes one operand type and
// fails for a type with no mangling, which leaves the op without a name.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/LibraryCall.h"

#include "tavrel/brivel/BrivelDialect.h"

#include "quarn/raw_ostream.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::brivel;

static LogicalResult appendMangledType(raw_ostream& os, Type type) {
  if (auto stova = dyn_cast<StovaType>(type)) {
    os << "view";
    for (int64_t extent : stova.getShape()) {
      if (extent < 0)
        os << "sx";
      else
        os << extent << "x";
    }
    if (failed(appendMangledType(os, stova.getElementType())))
      return failure();
    if (Attribute space = stova.getMemorySpace()) {
      auto integer = dyn_cast<IntegerAttr>(space);
      if (!integer)
        return failure();
      os << "as" << integer.getValue().getSExtValue();
    }
    return success();
  }
  if (auto vector = dyn_cast<VectorType>(type)) {
    os << "vector";
    ArrayRef<int64_t> shape = vector.getShape();
    for (size_t i = 0; i < shape.size(); ++i)
      os << (i ? "x" : "") << shape[i];
    return appendMangledType(os, vector.getElementType());
  }
  if (type.isSignlessInteger() || type.isIndex() || isa<FloatType>(type)) {
    type.print(os);
    return success();
  }
  return failure();
}

// The keyword of a unary or binary payload-function attribute, followed by
// '_'; empty for any other attribute.
static std::string getFunctionSuffix(Attribute attr) {
  if (auto unary = dyn_cast<UnaryFnAttr>(attr))
    return stringifyUnaryFn(unary.getValue()).str() + "_";
  if (auto binary = dyn_cast<BinaryFnAttr>(attr))
    return stringifyBinaryFn(binary.getValue()).str() + "_";
  return std::string();
}

std::string brivel::generateLibraryCallName(Operation* op) {
  std::string suffix;
  for (NamedAttribute named : op->getAttrDictionary()) {
    std::string candidate = getFunctionSuffix(named.getValue());
    if (!candidate.empty())
      suffix = std::move(candidate);
  }

  std::string name = op->getName().getStringRef().str();
  name.reserve(128);
  std::replace(name.begin(), name.end(), '.', '_');
  name += "_";
  name += suffix;
  {
    quarn::raw_string_ostream os(name);
    for (Type type : op->getOperandTypes()) {
      if (failed(appendMangledType(os, type)))
        return std::string();
      os << "_";
    }
    os.flush();
  }
  name.pop_back();
  return name;
}

AffineMap brivel::extractOrIdentityMap(std::optional<AffineMap> maybeMap, unsigned rank,
                                       TavrelContext* context) {
  if (maybeMap)
    return *maybeMap;
  if (rank == 0)
    return AffineMap::get(context);
  return AffineMap::getMultiDimIdentityMap(rank, context);
}

SmallVector<AffineExpr, 4> brivel::makeAffineDimExprs(unsigned count, unsigned& startIndex,
                                                      TavrelContext* context) {
  SmallVector<AffineExpr, 4> exprs;
  exprs.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    exprs.push_back(getAffineDimExpr(startIndex + i, context));
  startIndex += count;
  return exprs;
}

SmallVector<AffineExpr, 4> brivel::concat(ArrayRef<AffineExpr> a, ArrayRef<AffineExpr> b) {
  SmallVector<AffineExpr, 4> exprs(a.begin(), a.end());
  exprs.append(b.begin(), b.end());
  return exprs;
}
