//===- coreops_test_support.h - Fixture of the core structured-op tests ---===//
//
// A context with the dialect (and complex, for complex payloads), a block
// whose arguments are the operands of the ops under test, a builder at its
// end, and a capture of the diagnostics.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_COREOPS_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_COREOPS_TEST_SUPPORT_H

#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/complex/ComplexDialect.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coreops_test {

class CoreOpsTest : public ::testing::Test {
protected:
  CoreOpsTest() : builder(&context), diags(&context) {
    context.getOrLoadDialect<tavrel::brivel::BrivelDialect>();
    context.getOrLoadDialect<tavrel::complex::ComplexDialect>();
    block = &region.emplaceBlock();
    builder.setInsertionPointToEnd(block);
  }

  tavrel::Location loc() { return tavrel::UnknownLoc::get(&context); }
  /// A fresh value of `type`: an argument of the fixture's block.
  tavrel::Value value(tavrel::Type type) { return block->addArgument(type, loc()); }

  tavrel::Type f16() { return tavrel::Float16Type::get(&context); }
  tavrel::Type f32() { return tavrel::Float32Type::get(&context); }
  tavrel::Type i1() { return tavrel::IntegerType::get(&context, 1); }
  tavrel::Type i32() { return tavrel::IntegerType::get(&context, 32); }
  tavrel::Type index() { return tavrel::IndexType::get(&context); }
  tavrel::RankedTensorType tensor(quarn::ArrayRef<int64_t> shape, tavrel::Type element = {}) {
    return tavrel::RankedTensorType::get(shape, element ? element : f32());
  }
  tavrel::StovaType stova(quarn::ArrayRef<int64_t> shape, tavrel::Type element = {}) {
    return tavrel::StovaType::get(shape, element ? element : f32());
  }
  tavrel::Type unrankedStova() { return tavrel::UnrankedStovaType::get(f32()); }
  tavrel::Type vector(quarn::ArrayRef<int64_t> shape) {
    return tavrel::VectorType::get(shape, f32());
  }

  /// The names of the ops directly in `block`, in order.
  static std::vector<std::string> opNames(tavrel::Block& b) {
    std::vector<std::string> names;
    for (tavrel::Operation& op : b)
      names.push_back(op.getName().getStringRef().str());
    return names;
  }
  std::vector<std::string> errors() const { return diags.getErrorMessages(); }

  tavrel::TavrelContext context;
  tavrel::Region region;
  tavrel::Block* block = nullptr;
  tavrel::OpBuilder builder;
  tavrel::CapturingDiagnosticHandler diags;
};

} // namespace coreops_test

#endif // TAVREL_TESTS_UNIT_COREOPS_TEST_SUPPORT_H
