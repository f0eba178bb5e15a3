// Builds a small function through the programming interface, verifies it and
// prints it: the shortest tour of contexts, builders, the Brivel ops and the
// printer. The function zeroes an accumulator with brivel.fill and
// multiplies into it with brivel.matmul.
#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;

int main() {
  TavrelContext context;
  // The Brivel dialect loads numra and the other dialects its ops use.
  context.getOrLoadDialect<func::FuncDialect>();
  context.getOrLoadDialect<brivel::BrivelDialect>();

  OpBuilder builder(&context);
  Location loc = builder.getUnknownLoc();
  ModuleOp module = ModuleOp::create(loc);

  // func.func @matmul(%a: 4x8, %b: 8x16, %init: 4x16) -> 4x16 { fill 0, a * b }
  Type f32 = builder.getF32Type();
  auto lhsType = RankedTensorType::get({4, 8}, f32);
  auto rhsType = RankedTensorType::get({8, 16}, f32);
  auto outType = RankedTensorType::get({4, 16}, f32);
  auto type = FunctionType::get(&context, {lhsType, rhsType, outType}, {outType});
  auto function = func::FuncOp::create(loc, "matmul", type);
  module.push_back(function);
  Block* body = function.addEntryBlock();
  builder.setInsertionPointToEnd(body);

  Value zero = builder.create<numra::ConstantOp>(loc, builder.getF32FloatAttr(0.0f));
  // `create` answers a null handle when the op's dialect is not loaded.
  auto fill =
      brivel::FillOp::create(builder, loc, ValueRange(zero), ValueRange(body->getArgument(2)));
  if (!fill)
    return 1;
  auto matmul =
      brivel::MatmulOp::create(builder, loc, ValueRange{body->getArgument(0), body->getArgument(1)},
                               ValueRange(fill->getResult(0)));
  if (!matmul)
    return 1;
  builder.create<func::ReturnOp>(loc, ValueRange{matmul->getResult(0)});

  if (failed(verify(module.getOperation())))
    return 1;
  module.getOperation()->print(quarn::outs());
  quarn::outs() << "\n";
  quarn::outs().flush();
  module.getOperation()->erase();
  return 0;
}
