//===- canon_patterns_test.cpp - Canonicalization patterns of the dialect -===//
//
// What the text tests cannot see: the reasons that failing patterns hand to
// a rewriter listener, the fixed order of the dialect-wide patterns, and
// ops that verification would reject (mixed tensor and buffer operands).
//
//===----------------------------------------------------------------------===//

#include "tavrel/asm/Parser.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/sparse_tensor/SparseTensor.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/rewrite/Canonicalization.h"
#include "tavrel/rewrite/GreedyPatternRewriteDriver.h"

#include "quarn/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrel;

namespace {

/// Records the reason of every failed match.
struct ReasonListener : public RewriterBase::Listener {
  // The callback writes its reason into a diagnostic built here. Its text is stored and the
  // diagnostic is then dropped, so a failed match ends up in `reasons` as a plain string that
  // tests compare in full.
  void notifyMatchFailure(Location loc, function_ref<void(Diagnostic&)> reasonCallback) override {
    Diagnostic diag(loc, DiagnosticSeverity::Remark);
    reasonCallback(diag);
    reasons.push_back(diag.str());
  }
  std::vector<std::string> reasons;
};

// Members are constructed in the order they are declared and destroyed in reverse. `context`
// therefore exists before the diagnostic handler that takes its address, and `module` is released
// while the context it was parsed into is still alive. Keep that order when adding members.
class CanonPatternsTest : public ::testing::Test {
protected:
  CanonPatternsTest() : diags(&context) {
    // The test bodies use `test.use`, whose dialect is not loaded here. Without this call the
    // parser would refuse those bodies before any pattern could run.
    context.allowUnregisteredDialects();
    context.getOrLoadDialect<brivel::BrivelDialect>();
    context.getOrLoadDialect<func::FuncDialect>();
    context.getOrLoadDialect<sparse_tensor::SparseTensorDialect>();
  }

  /// Parses `body` as the body of `func.func @f(args)` without verifying
  /// it, canonicalizes, and answers the reasons reported on the way.
  std::vector<std::string> reasonsFor(const std::string& args, const std::string& body) {
    // The terminator is appended here, so `body` must not bring its own `func.return`. Arguments
    // and body are pasted in as they are, and the full text is printed if parsing fails.
    std::string text = "func.func @f(" + args + ") {\n" + body + "\n  func.return\n}\n";
    ParserConfig config(&context, /*verifyAfterParse=*/false);
    // The assignment releases the module of the previous call, so one fixture can run a whole
    // table of cases. The canonicalized module stays in the member for printed().
    module = parseSourceString(text, config);
    // ASSERT_TRUE needs a function that returns void, so a parse failure is recorded with
    // EXPECT_TRUE and followed by an early return. Callers then see an empty list and a null
    // `module`.
    EXPECT_TRUE(module) << text << diags.str();
    if (!module)
      return {};
    ReasonListener listener;
    GreedyRewriteConfig rewriteConfig;
    // The config keeps a bare pointer to the listener, so the listener must live until
    // applyCanonicalization has returned.
    rewriteConfig.listener = &listener;
    EXPECT_TRUE(succeeded(applyCanonicalization(module.get(), rewriteConfig)));
    return listener.reasons;
  }

  // Dereferences `module`, so it must be called after a successful parse by reasonsFor.
  std::string printed() {
    std::string out;
    quarn::raw_string_ostream os(out);
    module->print(os);
    os.flush();
    return out;
  }

  TavrelContext context;
  CapturingDiagnosticHandler diags;
  OwningOpRef<Operation*> module;
};

// Compares whole strings. A reason that merely contains `item`, or has text added to it, does not
// count.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list)
    if (entry == item)
      return true;
  return false;
}

// One row of the reason table. `args` and `body` go to reasonsFor, `reason` must equal a reported
// text exactly, and `keptOp` is looked up as a substring of the printed module.
struct ReasonCase {
  const char* name;
  const char* args;
  const char* body;
  const char* reason;
  /// An op that must still be there afterwards.
  const char* keptOp;
};

TEST_F(CanonPatternsTest, FailingPatternsReportTheirReasonAndKeepTheOp) {
  // Each row is a near miss for one pattern. The tensor rows pass their result to `test.use`,
  // because an unused op without effects could be erased as dead and the check on `keptOp` would
  // then fail for the wrong reason. In the broadcast row, `dimensions = [1]` names the added
  // dimension, whose extent is `?`, so no constant of static shape can replace the result.
  const ReasonCase cases[] = {
      {"copy between different tensors", "%a: tensor<4xf32>, %b: tensor<4xf32>",
       "  %0 = brivel.copy ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) -> tensor<4xf32>\n"
       "  \"test.use\"(%0) : (tensor<4xf32>) -> ()",
       "not a self copy", "brivel.copy"},
      {"concat of fills of different values",
       "%a: tensor<2xf32>, %b: tensor<3xf32>, %v: f32, %w: f32",
       "  %f = brivel.fill ins(%v : f32) outs(%a : tensor<2xf32>) -> tensor<2xf32>\n"
       "  %g = brivel.fill ins(%w : f32) outs(%b : tensor<3xf32>) -> tensor<3xf32>\n"
       "  %0 = tensor.concat dim(0) %f, %g : (tensor<2xf32>, tensor<3xf32>) -> tensor<5xf32>\n"
       "  \"test.use\"(%0) : (tensor<5xf32>) -> ()",
       "not all operands are defined by a compatible fill op", "tensor.concat"},
      {"splat broadcast into a dynamic shape", "%d: tensor<4x?xf32>",
       "  %c = numra.constant dense<1.0> : tensor<4xf32>\n"
       "  %0 = brivel.broadcast ins(%c : tensor<4xf32>) outs(%d : tensor<4x?xf32>) dimensions = "
       "[1]\n"
       "  \"test.use\"(%0) : (tensor<4x?xf32>) -> ()",
       "result type has dynamic shape", "brivel.broadcast"},
      {"buffer identity between two buffers", "%a: stova<4xf32>, %b: stova<4xf32>",
       "  brivel.generic {indexing_maps = [affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>], "
       "iterator_types = [\"parallel\"]} ins(%a : stova<4xf32>) outs(%b : stova<4xf32>) {\n"
       "  ^bb0(%x: f32, %y: f32):\n    brivel.yield %x : f32\n  }",
       "expected single input and output to be the same value", "brivel.generic"},
      {"buffer op yielding an outside value", "%a: stova<4xf32>, %v: f32",
       "  brivel.generic {indexing_maps = [affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>], "
       "iterator_types = [\"parallel\"]} ins(%a : stova<4xf32>) outs(%a : stova<4xf32>) {\n"
       "  ^bb0(%x: f32, %y: f32):\n    brivel.yield %v : f32\n  }",
       "cannot fold fill-like op", "brivel.generic"},
      {"tensor input and buffer init", "%t: tensor<4xf32>, %b: stova<4xf32>",
       "  brivel.generic {indexing_maps = [affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>], "
       "iterator_types = [\"parallel\"]} ins(%t : tensor<4xf32>) outs(%b : stova<4xf32>) {\n"
       "  ^bb0(%x: f32, %y: f32):\n    brivel.yield %x : f32\n  }",
       "mixed semantics is not supported yet", "brivel.generic"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reasons = reasonsFor(c.args, c.body);
    // Other patterns may report reasons in the same run, so the test looks for the expected one
    // among them and does not compare the list as a whole.
    EXPECT_TRUE(contains(reasons, c.reason)) << c.reason;
    // After a failed parse there is nothing to print. reasonsFor has already recorded that
    // failure, and the loop goes on with the next row.
    if (module) {
      EXPECT_NE(printed().find(c.keptOp), std::string::npos) << printed();
    }
  }
}

TEST_F(CanonPatternsTest, PatternsThatApplyReportNothingOfTheirs) {
  std::vector<std::string> reasons = reasonsFor(
      "%a: stova<4xf32>, %t: tensor<4xf32>",
      "  brivel.copy ins(%a : stova<4xf32>) outs(%a : stova<4xf32>)\n"
      "  %0 = brivel.copy ins(%t : tensor<4xf32>) outs(%t : tensor<4xf32>) -> tensor<4xf32>\n"
      "  \"test.use\"(%0) : (tensor<4xf32>) -> ()");
  // The run may still collect reasons from other patterns, so just the self-copy reason is
  // excluded. Both copies, on the buffer and on the tensor, must be gone from the printed module.
  EXPECT_FALSE(contains(reasons, "not a self copy"));
  EXPECT_EQ(printed().find("brivel.copy"), std::string::npos) << printed();
}

// An unranked operand has no extents to line up with its map: static shape
// inference leaves the whole op alone rather than reading it as ranked.
TEST_F(CanonPatternsTest, StaticShapeInferenceSkipsUnrankedOperands) {
  // The reasons are ignored, since the test is about the resulting module. With ranked operands,
  // the extent 4 of `%s` could be carried over d0 to `%d` through a cast to `tensor<4xf32>`. The
  // unranked `%u` must prevent that.
  reasonsFor(
      "%u: tensor<*xf32>, %s: tensor<4xf32>, %d: tensor<?xf32>",
      "  %0 = brivel.generic {indexing_maps = [affine_map<(d0) -> (d0)>, "
      "affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>], iterator_types = [\"parallel\"]} "
      "ins(%u, %s : tensor<*xf32>, tensor<4xf32>) outs(%d : tensor<?xf32>) {\n"
      "  ^bb0(%x: f32, %y: f32, %z: f32):\n"
      "    %a = numra.addf %x, %y : f32\n    brivel.yield %a : f32\n"
      "  } -> tensor<?xf32>\n"
      "  \"test.use\"(%0) : (tensor<?xf32>) -> ()");
  ASSERT_TRUE(module);
  EXPECT_EQ(printed().find("tensor.cast"), std::string::npos) << printed();
  // The printer numbers arguments by position, so `%d`, the third one, appears as `%arg2`. It must
  // still be the init, with its dynamic type.
  EXPECT_NE(printed().find("outs(%arg2 : tensor<?xf32>)"), std::string::npos) << printed();
}

TEST_F(CanonPatternsTest, DialectPatternsComeInTheirFixedOrder) {
  RewritePatternSet patterns(&context);
  context.getOrLoadDialect<brivel::BrivelDialect>()->getCanonicalizationPatterns(patterns);
  const char* expected[] = {"EraseDeadBrivelOp", "FoldTensorCastConsumerOp", "FoldTensorCastPackOp",
                            "FoldTensorCastUnPackOp", "InferStaticShapeOfOperands"};
  // The size is asserted first because the loop below indexes the pattern list with positions
  // taken from `expected`.
  ASSERT_EQ(patterns.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const RewritePattern& pattern = *patterns.getNativePatterns()[i];
    std::string name(pattern.getDebugName());
    std::string suffix(expected[i]);
    // A debug name may carry a qualifier in front, so its end is compared. For instance, a
    // 24-character name is compared with the 20 characters of `FoldTensorCastPackOp` from position
    // 4 on. The length test comes first because the unsigned subtraction would wrap for a shorter
    // name.
    EXPECT_TRUE(name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        << i << ": " << name;
    EXPECT_EQ(pattern.getBenefit().getBenefit(), 1u);
  }
  // The first and last patterns are rooted on an interface and have no single op name to compare,
  // so their root kind tag is checked. The three between them are rooted on a named op.
  EXPECT_EQ(patterns.getNativePatterns()[0]->getRootKindTag(), RewritePattern::RootKind::Interface);
  EXPECT_EQ(patterns.getNativePatterns()[1]->getRootKind()->getStringRef(), "tensor.cast");
  EXPECT_EQ(patterns.getNativePatterns()[2]->getRootKind()->getStringRef(), "brivel.pack");
  EXPECT_EQ(patterns.getNativePatterns()[3]->getRootKind()->getStringRef(), "brivel.unpack");
  EXPECT_EQ(patterns.getNativePatterns()[4]->getRootKindTag(), RewritePattern::RootKind::Interface);
}

TEST_F(CanonPatternsTest, OpHooksRegisterTheirPatternsInOrder) {
  struct HookCase {
    const char* opName;
    std::vector<std::string> patterns;
  };
  // Repeated names are intended: `brivel.fill` expects FoldFillWithTensorReshape at positions 5
  // and 6, counted from zero, so both registrations have to be present for the nine entries to
  // line up.
  const HookCase cases[] = {
      {"brivel.copy", {"EraseSelfCopy"}},
      {"brivel.fill",
       {"FoldConcatsOfFill", "FoldFillWithCopy", "FoldFillWithTensorExtract", "FoldFillWithPack",
        "FoldFillWithPad", "FoldFillWithTensorReshape", "FoldFillWithTensorReshape",
        "FoldInsertPadIntoFill", "FoldFillWithTranspose"}},
      {"brivel.transpose",
       {"FoldTransposeWithTranspose", "FoldTransposeSplatConstant", "SwapTransposeWithBroadcast"}},
      {"brivel.broadcast",
       {"EraseIdentityBrivelOp", "FoldBroadcasts", "FoldBroadcastSplatConstant"}},
      {"brivel.generic", {"EraseIdentityBrivelOp"}},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.opName);
    // The patterns are reached through the registered op name, so no op has to be built. The
    // lookup relies on the fixture having loaded the dialect.
    std::optional<RegisteredOperationName> name =
        RegisteredOperationName::lookup(c.opName, &context);
    ASSERT_TRUE(name.has_value());
    RewritePatternSet patterns(&context);
    name->getCanonicalizationPatterns(patterns, &context);
    ASSERT_EQ(patterns.size(), c.patterns.size());
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      std::string debugName(patterns.getNativePatterns()[i]->getDebugName());
      // A substring search, looser than the suffix test for the dialect-wide patterns, so text on
      // either side of the pattern name is accepted.
      EXPECT_NE(debugName.find(c.patterns[i]), std::string::npos) << i << ": " << debugName;
      EXPECT_EQ(patterns.getNativePatterns()[i]->getBenefit().getBenefit(), 1u);
    }
  }
}

} // namespace
