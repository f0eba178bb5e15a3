//===- SparseTensor.h - Sparse encoding and conversion ----------*- C++ -*-===//
//
// Just enough of sparse tensors to tell them apart: an encoding attribute
// stored in a ranked tensor type's encoding slot, the query for it, and the
// conversion between tensors of the same element type and compatible shapes
// (dense to sparse, sparse to dense, or between encodings).
//
// Text forms:
//   tensor<8xf32, #sparse_tensor.encoding<"compressed">>
//   %s = sparse_tensor.convert %t : tensor<8xf32> to tensor<8xf32,
//   #sparse_tensor.encoding<"compressed">>
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_SPARSE_TENSOR_SPARSETENSOR_H
#define TAVREL_DIALECTS_SPARSE_TENSOR_SPARSETENSOR_H

#include "tavrel/dialects/common/DialectOpBase.h"
#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace sparse_tensor {

namespace detail {
struct SparseTensorEncodingAttrStorage;
} // namespace detail

/// `#sparse_tensor.encoding<"format">`: one format string; equal strings
/// give the same attribute.
class SparseTensorEncodingAttr
    : public Attribute::AttrBase<SparseTensorEncodingAttr, Attribute,
                                 detail::SparseTensorEncodingAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "sparse_tensor.encoding";
  static constexpr StringRef getMnemonic() { return "encoding"; }
  static SparseTensorEncodingAttr get(TavrelContext* ctx, StringRef format);
  StringRef getFormat() const;
};

/// The sparse encoding of a ranked tensor type; null for any other type or
/// encoding.
SparseTensorEncodingAttr getSparseTensorEncoding(Type type);

/// `sparse_tensor.convert`: the same element type, compatible shapes.
class ConvertOp
    : public SiblingOp<ConvertOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "sparse_tensor.convert"; }

  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value source);
  Value getSource() { return getOperation()->getOperand(0); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// A conversion to the source's own type folds to the source.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

class SparseTensorDialect : public Dialect {
public:
  explicit SparseTensorDialect(TavrelContext* context);
  ~SparseTensorDialect() override;
  static constexpr StringRef getDialectNamespace() { return "sparse_tensor"; }

  Attribute parseAttribute(DialectAsmParser& parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter& printer) const override;
  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override;
};

} // namespace sparse_tensor
} // namespace tavrel

#endif // TAVREL_DIALECTS_SPARSE_TENSOR_SPARSETENSOR_H
