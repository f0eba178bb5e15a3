//===- ops_ir.cpp - Cost per op of creating, erasing and rewiring IR ------===//
//
// Creation and erasure of N ops, replace-all-uses over N uses and
// verification of N ops, for N from 1e3 to 1e6; items/s should stay flat as
// N grows (no step is worse than linear).
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Verifier.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tavrel;

namespace {

/// bench.source: one result, no operands.
class SourceOp
    : public Op<SourceOp, OpTrait::ZeroOperands, OpTrait::OneResult, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.source"; }
  static void build(OpBuilder&, OperationState& state, Type type) { state.addTypes(type); }
};

/// bench.use: two operands, one result.
class UseOp : public Op<UseOp, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                        OpTrait::ZeroRegions, OpTrait::ZeroSuccessors> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.use"; }
  static void build(OpBuilder&, OperationState& state, Value a, Value b) {
    state.addOperands({a, b});
    state.addTypes(a.getType());
  }
};

class BenchDialect : public Dialect {
public:
  explicit BenchDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BenchDialect>()) {
    addOperations<SourceOp, UseOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "bench"; }
};

struct Fixture {
  TavrelContext ctx;
  ModuleOp module;
  OpBuilder builder;
  Type i32;
  Value a, b;

  Fixture()
      : module((ctx.getOrLoadDialect<BenchDialect>(), ModuleOp::create(UnknownLoc::get(&ctx)))),
        builder(&ctx), i32(IntegerType::get(&ctx, 32)) {
    builder.setInsertionPointToEnd(module.getBody());
    a = builder.create<SourceOp>(UnknownLoc::get(&ctx), i32);
    b = builder.create<SourceOp>(UnknownLoc::get(&ctx), i32);
  }
  ~Fixture() { module->erase(); }
};

void BM_CreateAndEraseOps(benchmark::State& state) {
  Fixture f;
  int64_t n = state.range(0);
  Location loc = UnknownLoc::get(&f.ctx);
  std::vector<Operation*> ops;
  ops.reserve(size_t(n));
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i)
      ops.push_back(f.builder.create<UseOp>(loc, f.a, f.b));
    // Erase in reverse so no op is erased while it still has users.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      (*it)->erase();
    ops.clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReplaceAllUses(benchmark::State& state) {
  Fixture f;
  int64_t n = state.range(0);
  Location loc = UnknownLoc::get(&f.ctx);
  for (int64_t i = 0; i < n; ++i)
    f.builder.create<UseOp>(loc, f.a, f.b);
  bool toB = true;
  for (auto _ : state) {
    // Alternate so every iteration moves n uses.
    if (toB)
      f.a.replaceAllUsesWith(f.b);
    else
      f.b.replaceUsesWithIf(f.a, [](OpOperand& use) { return use.getOperandNumber() == 0; });
    toB = !toB;
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_VerifyChain(benchmark::State& state) {
  Fixture f;
  int64_t n = state.range(0);
  Location loc = UnknownLoc::get(&f.ctx);
  Value last = f.a;
  for (int64_t i = 0; i < n; ++i)
    last = f.builder.create<UseOp>(loc, last, f.b);
  for (auto _ : state)
    benchmark::DoNotOptimize(succeeded(verify(f.module)));
  state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_CreateAndEraseOps)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAllUses)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyChain)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
