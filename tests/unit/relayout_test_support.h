//===- relayout_test_support.h - Fixture of the relayout op tests ---------===//
//
// A context holding brivel.pack and brivel.unpack (through a stand-in
// dialect under the "brivel" namespace that also contributes the two
// cast-folding patterns) and the sibling dialects the ops build on; helpers
// to parse, verify, print and canonicalize text, and a capture of the
// diagnostics.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_RELAYOUT_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_RELAYOUT_TEST_SUPPORT_H

#include "tavrel/brivel/BrivelRelayoutOps.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relayout_test {

/// Registers only the relayout ops, under "brivel".
class StandInRelayoutDialect : public tavrel::Dialect {
public:
  explicit StandInRelayoutDialect(tavrel::TavrelContext* ctx);
  static quarn::StringRef getDialectNamespace() { return "brivel"; }
  void getCanonicalizationPatterns(tavrel::RewritePatternSet& patterns) const override;
  /// Folded constants become numra constants.
  tavrel::Operation* materializeConstant(tavrel::OpBuilder& builder, tavrel::Attribute value,
                                         tavrel::Type type, tavrel::Location loc) override;
};

class RelayoutTest : public ::testing::Test {
public:
  RelayoutTest();
  ~RelayoutTest() override;

  tavrel::TavrelContext* ctx() { return &context; }
  tavrel::Location loc() { return tavrel::UnknownLoc::get(&context); }
  /// A fresh value of `type` (an argument of the fixture's block).
  tavrel::Value value(tavrel::Type type);
  tavrel::Type f32() { return tavrel::Float32Type::get(&context); }
  tavrel::Type f16() { return tavrel::Float16Type::get(&context); }
  tavrel::Type index() { return tavrel::IndexType::get(&context); }
  tavrel::RankedTensorType tensor(quarn::ArrayRef<int64_t> shape) {
    return tavrel::RankedTensorType::get(shape, f32());
  }
  tavrel::StovaType stova(quarn::ArrayRef<int64_t> shape) {
    return tavrel::StovaType::get(shape, f32());
  }
  tavrel::OpFoldResult attr(int64_t v) {
    return tavrel::OpFoldResult(builder.getI64IntegerAttr(v));
  }

  /// Parses `text` without verifying; null (and the parse errors in
  /// `errors()`) on failure.
  tavrel::OwningOpRef<tavrel::Operation*> parse(const std::string& text);
  /// The verifier's messages for `text`, which must parse.
  std::vector<std::string> verifyErrors(const std::string& text);
  /// Parses and verifies `text` (must succeed), canonicalizes, and prints.
  std::string canonicalize(const std::string& text);
  /// The custom form of `op`.
  static std::string print(tavrel::Operation* op);
  std::vector<std::string> errors() const { return diags.getErrorMessages(); }

  /// The first op named `name` under `root`.
  static tavrel::Operation* find(tavrel::Operation* root, quarn::StringRef name);

  tavrel::TavrelContext context;
  tavrel::OpBuilder builder;
  tavrel::Region region;
  tavrel::Block* block = nullptr;
  tavrel::CapturingDiagnosticHandler diags;
};

} // namespace relayout_test

#endif // TAVREL_TESTS_UNIT_RELAYOUT_TEST_SUPPORT_H
