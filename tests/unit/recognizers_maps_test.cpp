// The map-based entry points of the contraction and convolution recognizers
// and their match messages.

#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

// GoogleTest builds a new fixture object for each test, so every test parses into its own context
// and no map carries over from one test to the next.
class RecognizerMapsTest : public ::testing::Test {
protected:
  // Returns one entry per text in the same order, which matters because the recognizers tell the
  // operands apart by position. A text that fails to parse is reported and still leaves its null
  // map in the list, so the later maps keep their places. The check is EXPECT because ASSERT
  // returns without a value and compiles only in void functions.
  SmallVector<AffineMap> parseMaps(const std::vector<std::string>& texts) {
    SmallVector<AffineMap> maps;
    for (const std::string& text : texts) {
      AffineMap map = parseAffineMap(text, &context);
      EXPECT_TRUE(map) << "bad map in test: " << text;
      maps.push_back(map);
    }
    return maps;
  }

  TavrelContext context;
};

// Copies into std::vector so that a SmallVector result can be compared with an expected list.
// Callers spell out T, as in toVector<unsigned>(dims->m), because template deduction does not look
// through the conversion from SmallVector to ArrayRef.
template <typename T> std::vector<T> toVector(ArrayRef<T> values) {
  return std::vector<T>(values.begin(), values.end());
}

using Loops = std::vector<unsigned>;
using Steps = std::vector<int64_t>;

//===----------------------------------------------------------------------===//
// Contraction dimensions
//===----------------------------------------------------------------------===//

struct ExpectedContraction {
  // The numbers are loop positions, so 2 means d2. A loop read plainly by all three maps is batch,
  // one shared by lhs and output is m, one shared by rhs and output is n, and one in both inputs
  // but not in the output is k. A loop that fits none of these is in no list.
  Loops batch, m, n, k;
};

struct ContractionCase {
  const char* name;
  // Lhs, rhs, output, in that order. The position decides between m and n, so swapping the first
  // two maps swaps those two lists.
  std::vector<std::string> maps;
  std::optional<ExpectedContraction> expected; // none: inference fails
};

TEST_F(RecognizerMapsTest, InferContractionDims) {
  // In the transposed case the lhs reads d2 and d1, the rhs d2 and d0, and the output d0 and d1.
  // So d1 is m although it comes second in the output, d0 is n and d2 is k. In the multi-use case
  // the lhs supplies no plain read at all: d1 is still n through rhs and output, d2 is left in the
  // rhs alone and gets no role, and the inference succeeds all the same.
  const ContractionCase cases[] = {
      {"matmul",
       {"(d0, d1, d2) -> (d0, d2)", "(d0, d1, d2) -> (d2, d1)", "(d0, d1, d2) -> (d0, d1)"},
       ExpectedContraction{{}, {0}, {1}, {2}}},
      {"batch matmul",
       {"(d0, d1, d2, d3) -> (d0, d1, d3)", "(d0, d1, d2, d3) -> (d0, d3, d2)",
        "(d0, d1, d2, d3) -> (d0, d1, d2)"},
       ExpectedContraction{{0}, {1}, {2}, {3}}},
      {"transposed lhs and output loops out of order",
       {"(d0, d1, d2) -> (d2, d1)", "(d0, d1, d2) -> (d2, d0)", "(d0, d1, d2) -> (d0, d1)"},
       ExpectedContraction{{}, {1}, {0}, {2}}},
      {"several m and n loops",
       {"(d0, d1, d2, d3, d4) -> (d0, d1, d4)", "(d0, d1, d2, d3, d4) -> (d4, d2, d3)",
        "(d0, d1, d2, d3, d4) -> (d0, d1, d2, d3)"},
       ExpectedContraction{{}, {0, 1}, {2, 3}, {4}}},
      // d0 and d2 appear twice in the lhs map: no plain read there.
      {"multi-use lhs loops",
       {"(d0, d1, d2) -> (d0, d2, d0 + d2)", "(d0, d1, d2) -> (d2, d1)",
        "(d0, d1, d2) -> (d0, d1)"},
       ExpectedContraction{{}, {}, {1}, {}}},
      {"matvec",
       {"(d0, d1) -> (d0, d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"},
       ExpectedContraction{{}, {0}, {}, {1}}},
      {"dot", {"(d0) -> (d0)", "(d0) -> (d0)", "(d0) -> ()"}, ExpectedContraction{{}, {}, {}, {0}}},
      {"two maps", {"(d0, d1) -> (d0, d1)", "(d0, d1) -> (d0, d1)"}, std::nullopt},
      {"four maps", {"(d0) -> (d0)", "(d0) -> (d0)", "(d0) -> (d0)", "(d0) -> (d0)"}, std::nullopt},
      {"output map with a sum",
       {"(d0, d1) -> (d0)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0 + d1)"},
       std::nullopt},
      {"output map with a constant",
       {"(d0, d1) -> (d0)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0, 0)"},
       std::nullopt},
      {"lhs map with more dimensions than the output map",
       {"(d0, d1, d2, d3) -> (d0, d3)", "(d0, d1, d2) -> (d2, d1)", "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"rhs map with fewer dimensions than the output map",
       {"(d0, d1, d2) -> (d0, d2)", "(d0, d1) -> (d1)", "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
  };
  for (const ContractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FailureOr<ContractionDimensions> dims = inferContractionDims(parseMaps(c.maps));
    // This has to stop the test on a mismatch, because the lines below dereference dims, which
    // holds no value after a failed inference.
    ASSERT_EQ(succeeded(dims), c.expected.has_value());
    if (!c.expected)
      continue;
    EXPECT_EQ(toVector<unsigned>(dims->batch), c.expected->batch);
    EXPECT_EQ(toVector<unsigned>(dims->m), c.expected->m);
    EXPECT_EQ(toVector<unsigned>(dims->n), c.expected->n);
    EXPECT_EQ(toVector<unsigned>(dims->k), c.expected->k);
  }
}

TEST_F(RecognizerMapsTest, InferContractionDimsRejectsNullMaps) {
  // Three identity maps would make d0 a batch loop, so the null entry is the only reason to fail.
  // It is tried first in an input position and then in the output position. Restoring maps[1] in
  // between keeps the second check about the output map alone.
  SmallVector<AffineMap> maps = parseMaps({"(d0) -> (d0)", "(d0) -> (d0)", "(d0) -> (d0)"});
  maps[1] = AffineMap();
  EXPECT_TRUE(failed(inferContractionDims(maps)));
  maps[1] = maps[0];
  maps[2] = AffineMap();
  EXPECT_TRUE(failed(inferContractionDims(maps)));
}

TEST_F(RecognizerMapsTest, IteratorsFromOutputMap) {
  using utils::IteratorType;
  // The answer has one entry per loop of the map, not per result: four here, though the map has
  // two results. Loops d3 and d1 are used by the output and are parallel, while d0 and d2 are not
  // and are reductions. The order of the results plays no part.
  FailureOr<SmallVector<IteratorType>> iterators = brivel::detail::inferIteratorsFromOutMap(
      parseAffineMap("(d0, d1, d2, d3) -> (d3, d1)", &context));
  ASSERT_TRUE(succeeded(iterators));
  std::vector<IteratorType> expected = {IteratorType::reduction, IteratorType::parallel,
                                        IteratorType::reduction, IteratorType::parallel};
  EXPECT_EQ(toVector<IteratorType>(*iterators), expected);

  EXPECT_TRUE(failed(brivel::detail::inferIteratorsFromOutMap(AffineMap())));
  // A loop used for two results makes the map no projected permutation, and that gives a failure
  // rather than a list with d0 counted once.
  EXPECT_TRUE(failed(
      brivel::detail::inferIteratorsFromOutMap(parseAffineMap("(d0, d1) -> (d0, d0)", &context))));
}

TEST_F(RecognizerMapsTest, PlainReadsCountEveryResultThatInvolvesTheLoop) {
  using utils::IteratorType;
  SmallVector<IteratorType> iterators(4, IteratorType::parallel);
  iterators[3] = IteratorType::reduction;
  AffineMap map = parseAffineMap("(d0, d1, d2, d3) -> (d0, d1, d1 * 2 + d2, d3)", &context);
  // The result is a flag per loop. It is true when the loop is of the asked kind, is a whole
  // result of the map, and occurs in no other result. Only d0 passes: d3 is a plain result too,
  // but it is a reduction.
  SmallVector<bool> parallel =
      brivel::detail::findPermutationsIndexingOperand(map, iterators, IteratorType::parallel);
  // d1 also occurs inside the sum; d2 is never a whole result.
  EXPECT_EQ(toVector<bool>(parallel), (std::vector<bool>{true, false, false, false}));
  SmallVector<bool> reduction =
      brivel::detail::findPermutationsIndexingOperand(map, iterators, IteratorType::reduction);
  EXPECT_EQ(toVector<bool>(reduction), (std::vector<bool>{false, false, false, true}));
  // A map over more loops than there are iterator types reads nothing there.
  AffineMap wide = parseAffineMap("(d0, d1, d2, d3, d4) -> (d4, d0)", &context);
  // The answer is as long as the iterator list, four entries, although the map has five loops. The
  // result d4 has no entry to set and is dropped, while d0 is still found.
  EXPECT_EQ(toVector<bool>(brivel::detail::findPermutationsIndexingOperand(wide, iterators,
                                                                           IteratorType::parallel)),
            (std::vector<bool>{true, false, false, false}));
}

//===----------------------------------------------------------------------===//
// Convolution dimensions
//===----------------------------------------------------------------------===//

struct ExpectedConvolution {
  // Roles follow from where a loop occurs. A sum in the image map pairs an outputSpatial loop,
  // also in the output, with a filterWindow loop, also in the filter. Among plain image reads,
  // batch is shared with the output, inputChannel with the filter, and depth with both. A loop in
  // filter and output but not in the image is outputChannel.
  Loops batch, outputSpatial, outputChannel, filterWindow, inputChannel, depth;
  // Parallel to the loop lists: strides[i] is the coefficient of outputSpatial[i] and dilations[i]
  // that of filterWindow[i], both taken from the image map.
  Steps strides, dilations;
};

struct ConvolutionCase {
  const char* name;
  // Image, filter, output, in that order.
  std::vector<std::string> maps;
  std::optional<ExpectedConvolution> expected; // none: inference fails
};

TEST_F(RecognizerMapsTest, InferConvolutionDims) {
  // In the first case d1 * 2 + d4 pairs d1, with stride 2, and d4, with dilation 1. In the dilated
  // case d2 * 3 + d1 puts the window term first, yet d1 is still the spatial loop because it
  // occurs in the output, so the stride is 1 and the dilation 3. A symbol as coefficient has no
  // known number, and the whole inference fails on either side of the sum.
  const ConvolutionCase cases[] = {
      {"strided 2-d nhwc/hwcf",
       {"(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4, d2 * 2 + d5, d6)",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d4, d5, d6, d3)",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1, d2, d3)"},
       ExpectedConvolution{{0}, {1, 2}, {3}, {4, 5}, {6}, {}, {2, 2}, {1, 1}}},
      {"depthwise",
       {"(d0, d1, d2, d3) -> (d0, d1 + d3, d2)", "(d0, d1, d2, d3) -> (d3, d2)",
        "(d0, d1, d2, d3) -> (d0, d1, d2)"},
       ExpectedConvolution{{0}, {1}, {}, {3}, {}, {2}, {1}, {1}}},
      {"dilated, window term first",
       {"(d0, d1, d2) -> (d0, d2 * 3 + d1)", "(d0, d1, d2) -> (d2)", "(d0, d1, d2) -> (d0, d1)"},
       ExpectedConvolution{{0}, {1}, {}, {2}, {}, {}, {1}, {3}}},
      {"constant coefficient",
       {"(d0, d1) -> (4 * d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"},
       ExpectedConvolution{{}, {0}, {}, {1}, {}, {}, {4}, {1}}},
      // d2 is read twice by the image map: it and its partner d4 lose their
      // roles, leaving one spatial loop.
      {"multi-use image loop",
       {"(d0, d1, d2, d3, d4) -> (d0, d1 + d3, d2 + d4, d2)", "(d0, d1, d2, d3, d4) -> (d3, d4)",
        "(d0, d1, d2, d3, d4) -> (d0, d1, d2)"},
       ExpectedConvolution{{0}, {1}, {}, {3}, {}, {}, {1}, {1}}},
      {"matmul-like maps have no spatial loop",
       {"(d0, d1, d2) -> (d0, d2)", "(d0, d1, d2) -> (d2, d1)", "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"symbol coefficient",
       {"(d0, d1, d2)[s0] -> (d0, d1 * s0 + d2)", "(d0, d1, d2) -> (d2)",
        "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"symbol coefficient on the window loop",
       {"(d0, d1, d2)[s0] -> (d0, d1 + s0 * d2)", "(d0, d1, d2) -> (d2)",
        "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      // The right term fails: d1 is convolved but has no window loop.
      {"sum without a partner",
       {"(d0, d1, d2) -> (d0, d1 + d2 floordiv 2)", "(d0, d1, d2) -> (d2)",
        "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"image map over more loops",
       {"(d0, d1, d2, d3) -> (d0, d1 + d2)", "(d0, d1, d2) -> (d2)", "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"filter map over fewer loops",
       {"(d0, d1, d2) -> (d0, d1 + d2)", "(d0, d1) -> (d1)", "(d0, d1, d2) -> (d0, d1)"},
       std::nullopt},
      {"output map not a projected permutation",
       {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0 + d1)"},
       std::nullopt},
      {"two maps", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d0)"}, std::nullopt},
  };
  for (const ConvolutionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FailureOr<ConvolutionDimensions> dims = inferConvolutionDims(parseMaps(c.maps));
    ASSERT_EQ(succeeded(dims), c.expected.has_value());
    if (!c.expected)
      continue;
    EXPECT_EQ(toVector<unsigned>(dims->batch), c.expected->batch);
    EXPECT_EQ(toVector<unsigned>(dims->outputSpatial), c.expected->outputSpatial);
    EXPECT_EQ(toVector<unsigned>(dims->outputChannel), c.expected->outputChannel);
    EXPECT_EQ(toVector<unsigned>(dims->filterWindow), c.expected->filterWindow);
    EXPECT_EQ(toVector<unsigned>(dims->inputChannel), c.expected->inputChannel);
    EXPECT_EQ(toVector<unsigned>(dims->depth), c.expected->depth);
    EXPECT_EQ(toVector<int64_t>(dims->strides), c.expected->strides);
    EXPECT_EQ(toVector<int64_t>(dims->dilations), c.expected->dilations);
  }
}

//===----------------------------------------------------------------------===//
// Match messages
//===----------------------------------------------------------------------===//

TEST(RecognizerMessagesTest, Contraction) {
  using brivel::detail::MatchContractionResult;
  // The texts are compared exactly because the interface verifiers emit them as their diagnostics.
  // Success has an empty message.
  const std::pair<MatchContractionResult, const char*> cases[] = {
      {MatchContractionResult::Success, ""},
      {MatchContractionResult::NotBrivelOp, "expected a BrivelOp"},
      {MatchContractionResult::WrongOperandCounts, "expected op with 2 inputs and 1 output"},
      {MatchContractionResult::NoReductionLoop, "expected at least 1 reduction"},
      {MatchContractionResult::MapsNotProjectedPermutations,
       "expected indexing maps to be projected permutations"},
      {MatchContractionResult::NoAddMulBody, "expected add/mul op in the body"},
  };
  for (const auto& [result, message] : cases)
    EXPECT_EQ(brivel::detail::getMatchContractionMessage(result), message);
}

TEST(RecognizerMessagesTest, Convolution) {
  using brivel::detail::MatchConvolutionResult;
  // The operand count text is the same as for contractions, but the map failures are split in two:
  // one message for the image map, which may hold sums, and one for the output and filter maps,
  // which may not.
  const std::pair<MatchConvolutionResult, const char*> cases[] = {
      {MatchConvolutionResult::Success, ""},
      {MatchConvolutionResult::NotBrivelOp, "expected a BrivelOp"},
      {MatchConvolutionResult::WrongOperandCounts, "expected op with 2 inputs and 1 output"},
      {MatchConvolutionResult::UnexpectedInputMap, "unexpected input index map for convolutions"},
      {MatchConvolutionResult::MapsNotProjectedPermutations,
       "expected output/filter indexing maps to be projected permutations"},
      {MatchConvolutionResult::UnexpectedLoopDim, "unexpected loop dimension for convolution op"},
      {MatchConvolutionResult::OutputLoopNotParallel,
       "expected all iterators used to access outputs to be parallel"},
      {MatchConvolutionResult::NonOutputLoopNotReduction,
       "expected all iterators not used to access outputs to be reduction"},
      {MatchConvolutionResult::EmptyConvolvedDims, "expected convolved dim to be non-empty"},
  };
  for (const auto& [result, message] : cases)
    EXPECT_EQ(brivel::detail::getMatchConvolutionMessage(result), message);
}

} // namespace
