// Builds a type and an affine map in a fresh context through the installed
// headers and library, and prints them.
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include <iostream>
#include <string>

int main() {
  tavrel::TavrelContext context;
  auto f32 = tavrel::FloatType::getF32(&context);
  auto tensor = tavrel::RankedTensorType::get({4, tavrel::ShapedType::kDynamic}, f32);
  std::string text;
  quarn::raw_string_ostream os(text);
  os << tensor << " " << tavrel::AffineMap::getMultiDimIdentityMap(2, &context);
  os.flush();
  std::cout << text << "\n";
  return text == "tensor<4x?xf32> (d0, d1) -> (d0, d1)" ? 0 : 1;
}
