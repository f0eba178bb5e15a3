//===- PropertiesConversion.cpp - Attributes into properties records ------===//
//
// Helpers that op classes use to fill their properties records from
// attributes (see OperationSupport.h).
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OperationSupport.h"

#include <algorithm>

namespace tavrel {

LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage, Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError) {
  auto array = dyn_cast_or_null<DenseI32ArrayAttr>(attr);
  if (!array) {
    if (emitError)
      emitError() << "expected DenseI32ArrayAttr";
    return failure();
  }
  if (size_t(array.size()) != storage.size()) {
    if (emitError)
      emitError() << "size mismatch in attribute conversion: " << array.size() << " vs "
                  << storage.size();
    return failure();
  }
  ArrayRef<int32_t> values = array.asArrayRef();
  std::copy(values.begin(), values.end(), storage.begin());
  return success();
}

} // namespace tavrel
