//===- convolution_test_support.h - Tables of the convolution ops ---------===//
//
// One row per convolution op (class, spatial rank N, inputs, loops, parallel
// loops), as the X-macros below, and the typed-test lists made from them, so
// that every check runs over every op of a kind. The fixture builds an op of
// any row from placeholder operands: tensors for image, filter and output,
// i32 scalars for the zero points.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_CONVOLUTION_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_CONVOLUTION_TEST_SUPPORT_H

#include "kolt_test_support.h"

#include "tavrel/brivel/BrivelConvolutionOps.h"
#include "tavrel/brivel/BrivelDepthwiseOps.h"
#include "tavrel/brivel/BrivelQuantizedGroupedConvOps.h"

#include <gtest/gtest.h>

// X(Class, N, inputs, loops, parallel loops)
#define BRIVEL_PLAIN_CONVOLUTIONS(X)                                                               \
  X(Conv1DOp, 0, 2, 2, 1)                                                                          \
  X(Conv2DOp, 0, 2, 4, 2)                                                                          \
  X(Conv3DOp, 0, 2, 6, 3)

#define BRIVEL_STRIDED_CONVOLUTIONS(X)                                                             \
  X(Conv1DNwcWcfOp, 1, 2, 5, 3)                                                                    \
  X(Conv1DNcwFcwOp, 1, 2, 5, 3)                                                                    \
  X(Conv2DNhwcHwcfOp, 2, 2, 7, 4)                                                                  \
  X(Conv2DNhwcFhwcOp, 2, 2, 7, 4)                                                                  \
  X(Conv2DNchwFchwOp, 2, 2, 7, 4)                                                                  \
  X(Conv3DNdhwcDhwcfOp, 3, 2, 9, 5)                                                                \
  X(Conv3DNcdhwFcdhwOp, 3, 2, 9, 5)                                                                \
  X(Conv2DNgchwFgchwOp, 2, 2, 8, 5)                                                                \
  X(Conv2DNgchwGfchwOp, 2, 2, 8, 5)                                                                \
  X(Conv2DNhwgcGfhwcOp, 2, 2, 8, 5)                                                                \
  X(Conv2DNhwcHwcfQOp, 2, 4, 7, 4)                                                                 \
  X(Conv2DNhwcFhwcQOp, 2, 4, 7, 4)                                                                 \
  X(Conv2DNchwFchwQOp, 2, 4, 7, 4)                                                                 \
  X(Conv2DNhwgcGfhwcQOp, 2, 4, 8, 5)                                                               \
  X(Conv2DNgchwGfchwQOp, 2, 4, 8, 5)                                                               \
  X(Conv3DNdhwcDhwcfQOp, 3, 4, 9, 5)

// The depthwise rows join the strided list only: the 3-D ones keep their
// channel loop last, after the reductions, which the loop checks over all
// ops do not expect (tests/unit/depthwise_ops_test.cpp checks their loops).
#define BRIVEL_DEPTHWISE_CONVOLUTIONS(X)                                                           \
  X(DepthwiseConv1DNwcWcOp, 1, 2, 4, 3)                                                            \
  X(DepthwiseConv1DNcwCwOp, 1, 2, 4, 3)                                                            \
  X(DepthwiseConv1DNwcWcmOp, 1, 2, 5, 4)                                                           \
  X(DepthwiseConv2DNhwcHwcOp, 2, 2, 6, 4)                                                          \
  X(DepthwiseConv2DNchwChwOp, 2, 2, 6, 4)                                                          \
  X(DepthwiseConv2DNhwcHwcQOp, 2, 4, 6, 4)                                                         \
  X(DepthwiseConv2DNhwcHwcmOp, 2, 2, 7, 5)                                                         \
  X(DepthwiseConv2DNhwcHwcmQOp, 2, 4, 7, 5)                                                        \
  X(DepthwiseConv3DNdhwcDhwcOp, 3, 2, 8, 5)                                                        \
  X(DepthwiseConv3DNcdhwCdhwOp, 3, 2, 8, 5)                                                        \
  X(DepthwiseConv3DNdhwcDhwcmOp, 3, 2, 9, 6)

namespace convolution_test {

template <typename OpT> struct ConvInfo;
#define CONVOLUTION_INFO(C, N, INPUTS, LOOPS, PARALLEL)                                            \
  template <> struct ConvInfo<tavrel::brivel::C> {                                                 \
    static constexpr int64_t rank = N;                                                             \
    static constexpr unsigned inputs = INPUTS;                                                     \
    static constexpr unsigned loops = LOOPS;                                                       \
    static constexpr unsigned parallel = PARALLEL;                                                 \
  };
BRIVEL_PLAIN_CONVOLUTIONS(CONVOLUTION_INFO)
BRIVEL_STRIDED_CONVOLUTIONS(CONVOLUTION_INFO)
BRIVEL_DEPTHWISE_CONVOLUTIONS(CONVOLUTION_INFO)
#undef CONVOLUTION_INFO

template <typename Ignored, typename... Ops> struct TypeList {
  using type = ::testing::Types<Ops...>;
};
#define CONVOLUTION_AS_TYPE(C, ...) , tavrel::brivel::C
using StridedConvolutionOps = TypeList<void BRIVEL_STRIDED_CONVOLUTIONS(
    CONVOLUTION_AS_TYPE) BRIVEL_DEPTHWISE_CONVOLUTIONS(CONVOLUTION_AS_TYPE)>::type;
using AllConvolutionOps = TypeList<void BRIVEL_PLAIN_CONVOLUTIONS(CONVOLUTION_AS_TYPE)
                                       BRIVEL_STRIDED_CONVOLUTIONS(CONVOLUTION_AS_TYPE)>::type;
#undef CONVOLUTION_AS_TYPE

/// Image and filter tensors, then i32 zero points, as the row of `OpT` takes.
template <typename OpT>
tavrel::SmallVector<tavrel::Value> placeholderInputs(kolt_test::KoltTest& test) {
  tavrel::SmallVector<tavrel::Value> values{test.value(test.tensor({4, 4})),
                                            test.value(test.tensor({2, 2}))};
  for (unsigned i = 2; i < ConvInfo<OpT>::inputs; ++i)
    values.push_back(test.value(test.i32()));
  return values;
}

/// `OpT` built by its first builder on placeholder inputs and a ranked-tensor
/// output.
template <typename OpT>
OpT buildConvolution(kolt_test::KoltTest& test,
                     tavrel::ArrayRef<tavrel::NamedAttribute> attributes = {}) {
  return OpT::create(test.builder, test.loc(), tavrel::ValueRange(placeholderInputs<OpT>(test)),
                     tavrel::ValueRange(test.value(test.tensor({3, 3}))), attributes);
}

/// The fixture of the typed tests: `OpT` with its table row.
template <typename OpT> class ConvolutionTest : public kolt_test::KoltTest {
protected:
  using Info = ConvInfo<OpT>;

  tavrel::SmallVector<tavrel::Value> inputs() { return placeholderInputs<OpT>(*this); }
  OpT build(tavrel::ArrayRef<tavrel::NamedAttribute> attributes = {}) {
    return buildConvolution<OpT>(*this, attributes);
  }
  /// N signless 64-bit elements, all `v`.
  tavrel::DenseIntElementsAttr splat(int64_t v, int64_t n = Info::rank, unsigned width = 64) {
    return elements({n}, tavrel::SmallVector<int64_t>(size_t(n), v), width);
  }
  /// The constraint text of the row's shape.
  static std::string shapeText() {
    return "64-bit signless int elements attribute of shape [" + std::to_string(Info::rank) + "]";
  }
  static std::string name() { return OpT::getOperationName().str(); }
};

} // namespace convolution_test

#endif // TAVREL_TESTS_UNIT_CONVOLUTION_TEST_SUPPORT_H
