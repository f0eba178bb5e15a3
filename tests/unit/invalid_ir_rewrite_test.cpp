//===- invalid_ir_rewrite_test.cpp - Folders and patterns on unverified IR ===//
//
// Calls from code may hand canonicalization IR that never went through the
// verifier. Every registered op of every dialect, in a table of malformed
// shapes (operands missing, operands of unexpected types, no regions), is
// canonicalized and folded: each must answer "does not apply" or rewrite,
// never read what is not there.
//
//===----------------------------------------------------------------------===//

#include "tavrel/tools/RegisterAllDialects.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/rewrite/Canonicalization.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

TEST(InvalidIRRewriteTest, EveryOpInMalformedShapesCanonicalizesWithoutCrashing) {
  DialectRegistry registry;
  registerAllDialects(registry);
  TavrelContext context(registry);
  context.loadAllAvailableDialects();
  CapturingDiagnosticHandler diags(&context);

  // Values the shapes may use; constants so that folders see attributes.
  const std::string prologue = "  %i = numra.constant 3 : i32\n"
                               "  %z = numra.constant 0 : index\n"
                               "  %f = numra.constant 2.0 : f32\n"
                               "  %t = tensor.empty() : tensor<4x?xf32>\n"
                               "  %s = tensor.empty() : tensor<4x4xf32>\n";
  // `NAME` is replaced by the op's name.
  const char* shapes[] = {
      "  \"NAME\"() : () -> ()\n",
      "  %r = \"NAME\"() : () -> i32\n",
      "  %r = \"NAME\"() : () -> tensor<4x?xf32>\n",
      "  %r = \"NAME\"(%i) : (i32) -> i32\n",
      "  %r = \"NAME\"(%f) : (f32) -> f32\n",
      "  %r = \"NAME\"(%z) : (index) -> index\n",
      "  %r = \"NAME\"(%t) : (tensor<4x?xf32>) -> tensor<4x?xf32>\n",
      "  %r = \"NAME\"(%s) : (tensor<4x4xf32>) -> tensor<4x4xf32>\n",
      "  %r = \"NAME\"(%s, %z) : (tensor<4x4xf32>, index) -> index\n",
      "  %r = \"NAME\"(%i, %i) : (i32, i32) -> i32\n",
      "  %r = \"NAME\"(%s, %s) : (tensor<4x4xf32>, tensor<4x4xf32>) -> tensor<4x4xf32>\n",
      "  \"NAME\"(%s, %s) : (tensor<4x4xf32>, tensor<4x4xf32>) -> ()\n",
      // A payload region with the operands or without them.
      R"(  %r = "NAME"(%s, %s) ({
  ^bb0(%a: f32, %b: f32):
    "brivel.yield"(%a) : (f32) -> ()
  }) : (tensor<4x4xf32>, tensor<4x4xf32>) -> tensor<4x4xf32>
)",
      R"(  "NAME"() ({
  ^bb0(%a: f32, %b: f32):
    "brivel.yield"(%a) : (f32) -> ()
  }) : () -> ()
)",
      "  %r = \"NAME\"(%s) ({\n  }) : (tensor<4x4xf32>) -> tensor<4x4xf32>\n",
  };

  std::vector<RegisteredOperationName> ops = context.getRegisteredOperations();
  ASSERT_FALSE(ops.empty());
  unsigned parsed = 0;
  for (const RegisteredOperationName& name : ops) {
    std::string opName = name.getStringRef().str();
    if (opName == "func.func" || opName == "builtin.module")
      continue;
    for (const char* shape : shapes) {
      std::string body = shape;
      body.replace(body.find("NAME"), 4, opName);
      std::string text = "func.func @f() {\n" + prologue + body + "  func.return\n}\n";
      SCOPED_TRACE(text);
      ParserConfig config(&context, /*verifyAfterParse=*/false);
      OwningOpRef<Operation*> module = parseSourceString(text, config);
      if (!module)
        continue;
      ++parsed;
      // Success or failure both fine: what matters is getting here.
      (void)runCanonicalizeTransformation(module.get());
    }
  }
  EXPECT_GT(parsed, ops.size());
}

} // namespace
