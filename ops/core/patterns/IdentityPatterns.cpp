//===- IdentityPatterns.cpp - Removal of structured ops that only copy ----===//
//
// The body of EraseIdentityBrivelOp and the canonicalization hook of
// brivel.generic, which registers its instance. Every yielded value is
// checked before a cast or conversion is created, so a failing match
// changes nothing.
//
//===----------------------------------------------------------------------===//

#include "ops/core/patterns/EraseIdentityBrivelOp.h"

#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/sparse_tensor/SparseTensor.h"
#include "tavrel/dialects/tensor/TensorOps.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace {
/// How a tensor operand becomes the replacement of one result.
enum class Conversion { None, Cast, SparseConvert };
} // namespace

LogicalResult tavrel::brivel::detail::eraseIdentityBrivelOp(BrivelOp op,
                                                            PatternRewriter& rewriter) {
  Operation* operation = op.getOperation();
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  for (AffineMap map : maps)
    if (map != maps.front())
      return failure();

  Block* body = getPayloadBlock(operation);
  if (!body || body->getOperations().size() != 1)
    return failure();
  auto yield = dyn_cast<YieldOp>(&body->front());
  if (!yield)
    return failure();

  if (op.hasPureBufferSemantics()) {
    if (op.getNumDpsInputs() != 1 || op.getNumDpsInits() != 1 ||
        op.getDpsInputOperands().front()->get() != op.getDpsInitOperand(0)->get())
      return rewriter.notifyMatchFailure(operation,
                                         "expected single input and output to be the same value");
    // A value from outside the payload (even a block argument of the
    // enclosing function) is a fill, not a copy.
    auto yielded =
        yield->getNumOperands() ? dyn_cast<BlockArgument>(yield->getOperand(0)) : BlockArgument();
    if (!yielded || yielded.getOwner() != body)
      return rewriter.notifyMatchFailure(operation, "cannot fold fill-like op");
    rewriter.eraseOp(operation);
    return success();
  }

  if (!op.hasPureTensorSemantics())
    return rewriter.notifyMatchFailure(operation, "mixed semantics is not supported yet");

  // Match every result first; build only once all fit.
  if (yield->getNumOperands() != operation->getNumResults())
    return failure();
  SmallVector<std::pair<Value, Conversion>> sources;
  for (unsigned i = 0, e = yield->getNumOperands(); i < e; ++i) {
    auto argument = dyn_cast<BlockArgument>(yield->getOperand(i));
    if (!argument || argument.getOwner() != body ||
        argument.getArgNumber() >= operation->getNumOperands())
      return failure();
    Value source = operation->getOperand(argument.getArgNumber());
    Type resultType = operation->getResult(i).getType();
    Conversion conversion = Conversion::None;
    if (source.getType() != resultType) {
      if (sparse_tensor::getSparseTensorEncoding(source.getType()) ||
          sparse_tensor::getSparseTensorEncoding(resultType))
        conversion = Conversion::SparseConvert;
      else if (tensor::CastOp::areCastCompatible(TypeRange(source.getType()),
                                                 TypeRange(resultType)))
        conversion = Conversion::Cast;
      else
        return failure();
    }
    sources.push_back({source, conversion});
  }

  SmallVector<Value> replacements;
  for (unsigned i = 0, e = unsigned(sources.size()); i < e; ++i) {
    auto [source, conversion] = sources[i];
    Type resultType = operation->getResult(i).getType();
    if (conversion == Conversion::SparseConvert)
      source = rewriter.create<sparse_tensor::ConvertOp>(operation->getLoc(), resultType, source)
                   .getResult();
    else if (conversion == Conversion::Cast)
      source = rewriter.create<tensor::CastOp>(operation->getLoc(), resultType, source).getResult();
    replacements.push_back(source);
  }
  rewriter.replaceOp(operation, replacements);
  return success();
}

void GenericOp::getCanonicalizationPatterns(RewritePatternSet& results, TavrelContext* context) {
  results.add<EraseIdentityBrivelOp<GenericOp>>(context);
}
