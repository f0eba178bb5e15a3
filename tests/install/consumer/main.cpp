// Uses the installed package as an application would: builds a type and an
// affine map through the core headers, then loads every dialect, parses a
// file that mixes complex and Brivel ops with one call, writes it as
// bytecode atomically and reads that back. Usage: consumer INPUT.ir OUT.tbc
#include "tavrel/brivel/Brivel.h"
#include "tavrel/fileio/FileIO.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/tools/RegisterAllDialects.h"

#include <iostream>
#include <string>

namespace {

int checkTypesAndMaps() {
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

std::string printed(tavrel::Operation* op) {
  std::string text;
  quarn::raw_string_ostream os(text);
  op->print(os);
  return text;
}

int checkFileRoundTrip(const char* input, const char* output) {
  tavrel::TavrelContext context;
  tavrel::loadAllDialects(context);
  tavrel::ParserConfig config(&context);
  tavrel::OwningOpRef<tavrel::Operation*> module = tavrel::parseSourceFile(input, config);
  if (!module)
    return 1;
  std::string text = printed(module.get());
  if (text.find("complex.add") == std::string::npos ||
      text.find("brivel.exp ins") == std::string::npos) {
    std::cout << "unexpected text:\n" << text << "\n";
    return 1;
  }
  tavrel::ModuleWriteOptions bytecode;
  bytecode.emitBytecode = true;
  if (failed(tavrel::writeModuleToFile(module.get(), output, bytecode)))
    return 1;
  tavrel::OwningOpRef<tavrel::Operation*> reread = tavrel::parseSourceFile(output, config);
  if (!reread || printed(reread.get()) != text) {
    std::cout << "the bytecode did not read back as written\n";
    return 1;
  }
  std::cout << "read " << input << ", wrote and re-read " << output << "\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (checkTypesAndMaps() != 0)
    return 1;
  if (argc != 3) {
    std::cout << "usage: consumer INPUT.ir OUTPUT.tbc\n";
    return 1;
  }
  return checkFileRoundTrip(argv[1], argv[2]);
}
