//===- relayout_test_support.cpp - Fixture of the relayout op tests -------===//
#include "relayout_test_support.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/rewrite/Canonicalization.h"

#include "quarn/raw_ostream.h"

using namespace tavrel;

namespace relayout_test {

StandInRelayoutDialect::StandInRelayoutDialect(TavrelContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<StandInRelayoutDialect>()) {
  // Both ops carry the "brivel." prefix in text, matching the namespace handed to the Dialect base
  // above.
  addOperations<brivel::PackOp, brivel::UnPackOp>();
}

void StandInRelayoutDialect::getCanonicalizationPatterns(RewritePatternSet& patterns) const {
  patterns.add<brivel::FoldTensorCastPackOp, brivel::FoldTensorCastUnPackOp>(getContext());
}

Operation* StandInRelayoutDialect::materializeConstant(OpBuilder& builder, Attribute value,
                                                       Type type, Location loc) {
  // Delegating means a folded pack or unpack shows up in printed text as an ordinary dense numra
  // constant, which is what the ConstantFolds test searches for.
  Dialect* numraDialect = getContext()->getOrLoadDialect<numra::NumraDialect>();
  return numraDialect->materializeConstant(builder, value, type, loc);
}

// `builder` and `diags` take the address of `context`, which the class declares before them, so it
// is constructed first and destroyed last. Keep that order.
RelayoutTest::RelayoutTest() : builder(&context), diags(&context) {
  context.getOrLoadDialect<func::FuncDialect>();
  context.getOrLoadDialect<numra::NumraDialect>();
  context.getOrLoadDialect<tensor::TensorDialect>();
  context.getOrLoadDialect<stova::StovaDialect>();
  context.getOrLoadDialect<affine::AffineDialect>();
  context.getOrLoadDialect<StandInRelayoutDialect>();
  block = &region.emplaceBlock();
  builder.setInsertionPointToEnd(block);
}

RelayoutTest::~RelayoutTest() = default;

Value RelayoutTest::value(Type type) {
  return block->addArgument(type, loc());
}

OwningOpRef<Operation*> RelayoutTest::parse(const std::string& text) {
  // Verification stays off so that malformed ops still come back as a module; verifyErrors() then
  // runs the verifier itself and collects what it says.
  ParserConfig config(&context, /*verifyAfterParse=*/false);
  return parseSourceString(text, config);
}

std::vector<std::string> RelayoutTest::verifyErrors(const std::string& text) {
  OwningOpRef<Operation*> module = parse(text);
  EXPECT_TRUE(module) << text;
  // Parse diagnostics are dropped here, so the returned list holds verifier messages alone. Text
  // that fails to parse yields an empty list plus a failed expectation.
  diags.clear();
  if (module)
    (void)verify(module.get());
  return diags.getErrorMessages();
}

std::string RelayoutTest::canonicalize(const std::string& text) {
  OwningOpRef<Operation*> module = parse(text);
  EXPECT_TRUE(module) << text;
  if (!module)
    return {};
  // Verifying both before and after the rewrites separates bad test input from a rewrite that
  // produces invalid IR.
  EXPECT_TRUE(succeeded(verify(module.get()))) << text << "\n" << diags.str();
  EXPECT_TRUE(succeeded(applyCanonicalization(module.get())));
  EXPECT_TRUE(succeeded(verify(module.get()))) << diags.str();
  return print(module.get());
}

std::string RelayoutTest::print(Operation* op) {
  std::string out;
  quarn::raw_string_ostream os(out);
  op->print(os);
  os.flush();
  return out;
}

Operation* RelayoutTest::find(Operation* root, quarn::StringRef name) {
  Operation* found = nullptr;
  root->walk([&](Operation* op) {
    // Later matches are ignored, and the result stays null if no op has that name.
    if (!found && op->getName().getStringRef() == name)
      found = op;
  });
  return found;
}

} // namespace relayout_test
