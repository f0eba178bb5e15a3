//===- contraction_matmul.cpp - Throughput of brivel.matmul ---------------===//
//
// Modules of 1e5 brivel.matmul ops on static tensors (functions of 100
// chained ops each) are built from code, verified, printed and
// canonicalized; rates are in matmul ops/s. The named contractions cache
// their maps on the op, so a repeated query of the indexing maps is one
// attribute lookup: BM_NamedMapsQueryCached runs 1e6 queries on one op,
// BM_NamedMapsQueryUncached drops the cache before every query.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/rewrite/Canonicalization.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

// Builds brivel modules directly through op builders and times separate stages over them. One
// shared context serves every bench, and buildModule supplies the chained matmuls to the build,
// verify, print and canonicalize loops, each of which destroys its module by hand. The two
// map-query benches instead hold a MatvecFixture with a single op, and differ only in whether the
// cached attribute is dropped before each query. Item rates multiply the iterations by the
// registered argument, so it must equal the matmuls or queries done per iteration.
constexpr int64_t kOpsPerFunction = 100;

TavrelContext& getContext() {
  // Both dialects have to be listed, since the builders below create func and brivel ops. The
  // context is never freed, so it outlives each module built in it.
  return bench_modules::getSharedContext<func::FuncDialect, BrivelDialect>();
}

/// Functions of chained matmuls C' = A x B + C on 16x16 f32 tensors.
ModuleOp buildModule(int64_t numMatmuls) {
  TavrelContext& ctx = getContext();
  Builder b(&ctx);
  Location loc = b.getUnknownLoc();
  // Square shapes let A, B, C and the result share one type, which is what allows a result to feed
  // the next matmul as its accumulator.
  Type type = RankedTensorType::get({16, 16}, b.getF32Type());
  FunctionType fnType = b.getFunctionType({type, type, type}, {type});
  ModuleOp module = ModuleOp::create(loc);
  OpBuilder builder(&ctx);
  // The inner loop also stops at numMatmuls, so the last function may be short: 250 gives f0 and
  // f1 with 100 matmuls and f2 with 50. Zero gives an empty module.
  for (int64_t built = 0, f = 0; built < numMatmuls; ++f) {
    func::FuncOp fn = func::FuncOp::create(loc, "f" + std::to_string(f), fnType);
    module.push_back(fn.getOperation());
    Block* entry = fn.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    Value acc = entry->getArgument(2);
    for (int64_t i = 0; i < kOpsPerFunction && built < numMatmuls; ++i, ++built) {
      MatmulOp op = MatmulOp::create(
          builder, loc, ValueRange{entry->getArgument(0), entry->getArgument(1)}, ValueRange(acc));
      // Each result becomes the next op's output operand and the return takes the last one, so no
      // matmul in the chain is left without a use.
      acc = op->getResult(0);
    }
    builder.create<func::ReturnOp>(loc, ValueRange(acc));
  }
  // The caller must call destroy() on the returned module; the handle does not do it.
  return module;
}

void BM_MatmulBuild(benchmark::State& state) {
  for (auto _ : state) {
    ModuleOp module = buildModule(state.range(0));
    // Teardown stays outside the timing, so the figure covers construction alone.
    state.PauseTiming();
    module->destroy();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MatmulVerify(benchmark::State& state) {
  ModuleOp module = buildModule(state.range(0));
  for (auto _ : state)
    if (failed(verify(module.getOperation())))
      state.SkipWithError("verification failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  module->destroy();
}

void BM_MatmulPrint(benchmark::State& state) {
  ModuleOp module = buildModule(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new string each pass makes the buffer's growth part of the measured time.
    std::string text;
    quarn::raw_string_ostream os(text);
    module->print(os);
    // Flush before reading the size, so that no buffered output is missed.
    os.flush();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = double(bytes);
  module->destroy();
}

void BM_MatmulCanonicalize(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Canonicalization works on the module in place, so each pass needs a fresh one, built while
    // the clock is stopped.
    ModuleOp module = buildModule(state.range(0));
    state.ResumeTiming();
    if (failed(applyCanonicalization(module.getOperation())))
      state.SkipWithError("canonicalization did not converge");
    state.PauseTiming();
    module->destroy();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// One brivel.matvec in a function of its own.
struct MatvecFixture {
  MatvecFixture() {
    TavrelContext& ctx = getContext();
    Builder b(&ctx);
    Location loc = b.getUnknownLoc();
    Type matrix = RankedTensorType::get({16, 32}, b.getF32Type());
    Type vector = RankedTensorType::get({32}, b.getF32Type());
    Type out = RankedTensorType::get({16}, b.getF32Type());
    module = ModuleOp::create(loc);
    // The function has no results, which matches the operandless return below; the matvec's own
    // result stays unused.
    func::FuncOp fn = func::FuncOp::create(loc, "f", b.getFunctionType({matrix, vector, out}, {}));
    module.push_back(fn.getOperation());
    Block* entry = fn.addEntryBlock();
    OpBuilder builder(&ctx);
    builder.setInsertionPointToEnd(entry);
    op = MatvecOp::create(builder, loc, ValueRange{entry->getArgument(0), entry->getArgument(1)},
                          ValueRange(entry->getArgument(2)));
    builder.create<func::ReturnOp>(loc, ValueRange());
  }
  // The fixture owns the module, and `op` refers into it, so `op` must not be used once the
  // fixture is gone.
  ~MatvecFixture() { module->destroy(); }
  ModuleOp module;
  MatvecOp op;
};

void BM_NamedMapsQueryCached(benchmark::State& state) {
  MatvecFixture fixture;
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(fixture.op.getIndexingMaps().getAsOpaquePointer());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NamedMapsQueryUncached(benchmark::State& state) {
  MatvecFixture fixture;
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i) {
      // The name must match the attribute the op caches under, or the removal does nothing and the
      // cached path is measured. The removal itself is timed together with the query.
      fixture.op->removeAttr("brivel.memoized_indexing_maps");
      benchmark::DoNotOptimize(fixture.op.getIndexingMaps().getAsOpaquePointer());
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_MatmulBuild)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatmulVerify)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatmulPrint)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatmulCanonicalize)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamedMapsQueryCached)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamedMapsQueryUncached)->Arg(1000000)->Unit(benchmark::kMillisecond);
