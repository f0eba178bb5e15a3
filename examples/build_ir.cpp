// Builds a small function through the programming interface, verifies it and
// prints it: the shortest tour of contexts, builders, ops and the printer.
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/Builders.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;

int main() {
  TavrelContext context;
  context.getOrLoadDialect<func::FuncDialect>();
  context.getOrLoadDialect<numra::NumraDialect>();

  OpBuilder builder(&context);
  Location loc = builder.getUnknownLoc();
  ModuleOp module = ModuleOp::create(loc);

  // func.func @axpy(%a: f32, %x: f32, %y: f32) -> f32 { a * x + y }
  Type f32 = builder.getF32Type();
  auto type = FunctionType::get(&context, {f32, f32, f32}, {f32});
  auto function = func::FuncOp::create(loc, "axpy", type);
  module.push_back(function);
  Block *body = function.addEntryBlock();
  builder.setInsertionPointToEnd(body);
  Value product = builder.create<numra::MulFOp>(loc, body->getArgument(0), body->getArgument(1));
  Value sum = builder.create<numra::AddFOp>(loc, product, body->getArgument(2));
  builder.create<func::ReturnOp>(loc, ValueRange{sum});

  if (failed(verify(module.getOperation())))
    return 1;
  module.getOperation()->print(quarn::outs());
  quarn::outs() << "\n";
  module.getOperation()->erase();
  return 0;
}
