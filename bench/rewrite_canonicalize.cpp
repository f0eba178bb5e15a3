//===- rewrite_canonicalize.cpp - Greedy canonicalization throughput -----===//
//
// Modules of about 1e5 and 1e6 numra ops, in functions of 1000 ops, where
// half the ops fold away: each group of four ops is two constants, an add
// of them (folds to a new constant) and an add of the running value (stays).
// The canonicalization run (patterns of every loaded dialect and op, folds,
// dead-op erasure, the confirming second iteration) is timed beside a plain
// walk of the same module. Rates are ops/s over the ops of the input module.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/rewrite/Canonicalization.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrel;

namespace {

constexpr int64_t kOpsPerFunction = 1000;

TavrelContext& getContext() {
  return bench_modules::getSharedContext<func::FuncDialect, numra::NumraDialect>();
}

/// A module of about `numOps` ops; half of them fold away.
ModuleOp buildModule(int64_t numOps) {
  TavrelContext& ctx = getContext();
  Builder b(&ctx);
  Location loc = b.getUnknownLoc();
  Type i64 = b.getI64Type();
  FunctionType fnType = b.getFunctionType({i64}, {i64});
  ModuleOp module = ModuleOp::create(loc);
  int64_t groupsPerFunction = kOpsPerFunction / 4;
  int64_t numFunctions = std::max<int64_t>(1, numOps / kOpsPerFunction);
  for (int64_t f = 0; f < numFunctions; ++f) {
    func::FuncOp fn = func::FuncOp::create(loc, "f" + std::to_string(f), fnType);
    module.push_back(fn.getOperation());
    Block* entry = fn.addEntryBlock();
    OpBuilder builder(&ctx);
    builder.setInsertionPointToEnd(entry);
    Value acc = entry->getArgument(0);
    for (int64_t g = 0; g < groupsPerFunction; ++g) {
      Value lhs = numra::ConstantIntOp::create(builder, loc, g, i64);
      Value rhs = numra::ConstantIntOp::create(builder, loc, g + 1, i64);
      Value sum = builder.create<numra::AddIOp>(loc, lhs, rhs);
      acc = builder.create<numra::AddIOp>(loc, acc, sum);
    }
    builder.create<func::ReturnOp>(loc, ValueRange(acc));
  }
  return module;
}

int64_t countOps(ModuleOp module) {
  int64_t count = 0;
  module->walk([&](Operation*) { ++count; });
  return count;
}

void BM_Canonicalize(benchmark::State& state) {
  int64_t numOps = 0, numOpsAfter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ModuleOp module = buildModule(state.range(0));
    numOps = countOps(module);
    state.ResumeTiming();
    bool converged = succeeded(applyCanonicalization(module.getOperation()));
    state.PauseTiming();
    if (!converged)
      state.SkipWithError("canonicalization did not converge");
    numOpsAfter = countOps(module);
    module->destroy();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * numOps);
  state.counters["ops"] = double(numOps);
  state.counters["ops_after"] = double(numOpsAfter);
}

void BM_Walk(benchmark::State& state) {
  ModuleOp module = buildModule(state.range(0));
  int64_t numOps = countOps(module);
  for (auto _ : state) {
    int64_t visited = 0;
    module->walk([&](Operation* op) {
      benchmark::DoNotOptimize(op);
      ++visited;
    });
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * numOps);
  state.counters["ops"] = double(numOps);
  module->destroy();
}

} // namespace

BENCHMARK(BM_Canonicalize)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
