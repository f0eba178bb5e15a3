//===- ContractOp.cpp - brivel.contract -----------------------------------===//
//
// The general two-operand contraction. The user gives all three maps; a loop
// the output map reads is parallel, every other loop a reduction, and the
// verifier accepts the maps only when they describe a real contraction: some
// loop read by both inputs and not by the output, and no loop read by one
// input alone.
//
//===----------------------------------------------------------------------===//

#include "ops/contraction/ContractionSupport.h"
#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// Derives loop kinds from the output map, stores the maps when an op is built or parsed, and
// checks them against the operands. The maps travel as one attribute, in which the first two
// entries belong to the inputs and the third to the output. Building and parsing hand
// regionBuilder to the shared structured-op routines, which use it to fill the body. Verification
// counts how many operands read each loop and decides from those counts, while the loop kinds come
// from the last map alone and give an empty list when it is missing.
SmallVector<utils::IteratorType> ContractOp::getIteratorTypesArray() {
  ArrayAttr maps = getIndexingMaps();
  if (!maps || maps.empty())
    return {};
  auto outMap = dyn_cast_or_null<AffineMapAttr>(maps[maps.size() - 1]);
  if (!outMap)
    return {};
  AffineMap out = outMap.getValue();
  SmallVector<bool, 8> readByOutput(out.getNumDims(), false);
  for (AffineExpr expr : out.getResults())
    if (auto dim = dyn_cast<AffineDimExpr>(expr))
      readByOutput[dim.getPosition()] = true;
  SmallVector<utils::IteratorType> iterators;
  for (bool parallel : readByOutput)
    iterators.push_back(parallel ? utils::IteratorType::parallel : utils::IteratorType::reduction);
  return iterators;
}

void ContractOp::regionBuilder(ImplicitLocOpBuilder& b, Block& block,
                               ArrayRef<NamedAttribute> attrs,
                               function_ref<InFlightDiagnostic()> emitError) {
  // The cast kind comes from the attributes, so the same payload serves signed and unsigned
  // contractions; the name is only there for the diagnostics.
  buildMatmulPayload(b, block, getTypeFnFromAttributes(attrs), "ContractOp", emitError);
}

void ContractOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                       ValueRange outputs, ArrayRef<NamedAttribute> attributes) {
  buildStructuredOp(builder, state, std::nullopt, inputs, outputs, attributes,
                    &ContractOp::regionBuilder);
}

void ContractOp::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                       ValueRange inputs, ValueRange outputs, ArrayAttr indexingMaps,
                       ArrayRef<NamedAttribute> attributes) {
  state.addAttribute("indexing_maps", indexingMaps);
  buildStructuredOp(builder, state, resultTensorTypes, inputs, outputs, attributes,
                    &ContractOp::regionBuilder);
}

void ContractOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                       ValueRange outputs, ArrayAttr indexingMaps,
                       ArrayRef<NamedAttribute> attributes) {
  state.addAttribute("indexing_maps", indexingMaps);
  buildStructuredOp(builder, state, std::nullopt, inputs, outputs, attributes,
                    &ContractOp::regionBuilder);
}

ParseResult ContractOp::parse(OpAsmParser& parser, OperationState& state) {
  FailureOr<ArrayAttr> maps = parseIndexingMapsAttr(parser);
  // A null array means the clause was absent. That is an error here, since this op has no default
  // maps to fall back on.
  if (failed(maps) || !*maps)
    return parser.emitError(parser.getCurrentLocation(), "expected 'indexing_maps' attribute");
  state.addAttribute("indexing_maps", *maps);
  return parseNamedStructuredOp(parser, state, getNumRegionArgs(), &ContractOp::regionBuilder);
}

void ContractOp::print(OpAsmPrinter& p) {
  printIndexingMapsClause(p, getIndexingMaps());
  // The maps were already written by the clause above, so they are elided here; otherwise they
  // would be printed twice.
  printNamedStructuredOp(p, getOperation(), getInputs(), getOutputs(),
                         {"indexing_maps", kOperandSegmentSizesName});
}

LogicalResult ContractOp::verify() {
  ArrayAttr maps = getIndexingMaps();
  Operation* op = getOperation();
  // Taking the smallest count keeps the loop from indexing past the maps or the operands. With no
  // maps at all nothing is counted, and the op is refused at the end for having no contracting
  // dimension.
  size_t numPairs = std::min<size_t>({maps ? maps.size() : 0, op->getNumOperands(), 3});
  unsigned numLoops = 0;
  SmallVector<unsigned, 8> inputUses, outputUses;
  for (size_t i = 0; i < numPairs; ++i) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(maps[i]);
    if (!mapAttr)
      return emitError("provided affine_map is not a projected permutation");
    AffineMap map = mapAttr.getValue();
    bool isOutput = i == 2;
    // A projected permutation has distinct plain dims as results, which makes the cast to
    // AffineDimExpr below valid and lets a map count a loop at most once.
    if (!map.isProjectedPermutation())
      return emitError("provided affine_map is not a projected permutation");
    Type type = op->getOperand(unsigned(i)).getType();
    if (auto shaped = dyn_cast<ShapedType>(type)) {
      if (!shaped.hasRank() || int64_t(map.getNumResults()) != shaped.getRank())
        return emitError("ranks of shaped operand and results of corresponding affine_map differ");
    } else if (map.getNumResults() != 0) {
      return emitError("affine_map specifies shaped access while operand has non-shaped type");
    }
    // The first map fixes the loop count and sizes both counters. Later maps must agree with it,
    // or their dims could index past the counters.
    if (i == 0) {
      numLoops = map.getNumDims();
      inputUses.assign(numLoops, 0);
      outputUses.assign(numLoops, 0);
    } else if (map.getNumDims() != numLoops) {
      return emitError("iteration spaces of provided affine_maps differ");
    }
    for (AffineExpr expr : map.getResults()) {
      unsigned loop = cast<AffineDimExpr>(expr).getPosition();
      ++(isOutput ? outputUses : inputUses)[loop];
    }
  }
  bool hasContractingDim = false;
  // For matmul maps (d0, d2), (d2, d1), (d0, d1), the input and output counts are 1 and 1 for d0
  // and d1, and 2 and 0 for d2, so d2 is the contracting loop. A batch loop counts 2 and 1:
  // accepted, but not contracting.
  for (unsigned loop = 0; loop < numLoops; ++loop) {
    unsigned inputs = inputUses[loop], outputs = outputUses[loop];
    if (inputs == 0 && outputs == 0)
      return emitError("iteration space dim at index ")
             << loop << " not used to access any operand";
    if (inputs == 1 && outputs != 1)
      return emitError("iteration space dim at index ")
             << loop << " is neither a contracting dim nor of parallel iteration type";
    hasContractingDim |= inputs == 2 && outputs == 0;
  }
  if (!hasContractingDim)
    return emitError("'indexing_maps' do not specify a contracting dimension");
  return success();
}
