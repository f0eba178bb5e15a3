//===- values_uniquing.cpp - Cost of type, attribute and map uniquing -----===//
//
// Each benchmark performs N get-or-create calls (N = 1e3 .. 1e6) and reports
// items per second, so a constant per-call cost shows as a flat rate across
// N. "Distinct" creates N new storages in a fresh context; "Repeated" looks
// up a small set of existing keys N times.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace tavrel;

namespace {

// Size of the key cycle in the repeated lookups: `i % 64` gives 0 to 63, so the number of distinct
// keys stays fixed while N grows.
constexpr int64_t kRepeatedKeys = 64;

/// Runs `body(ctx, n)` with a fresh context per iteration (not timed).
template <typename Body> void runInFreshContext(benchmark::State& state, Body body) {
  int64_t n = state.range(0);
  for (auto _ : state) {
    // Building the context is kept off the clock, so the rate covers the body alone.
    state.PauseTiming();
    auto ctx = std::make_unique<TavrelContext>();
    state.ResumeTiming();
    body(*ctx, n);
    state.PauseTiming();
    // The context is destroyed while timing is still paused; otherwise tearing down N storages
    // would be charged to their creation.
    ctx.reset();
    state.ResumeTiming();
  }
  // The rate assumes that the body performs exactly n get-or-create calls; a body with a different
  // count would need its own figure.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_TypeUniquingDistinct(benchmark::State& state) {
  runInFreshContext(state, [](TavrelContext& ctx, int64_t n) {
    Type f32 = Float32Type::get(&ctx);
    // The leading dimension is the loop index, so no two calls share a shape: 0x4, 1x4, 2x4 and so
    // on.
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(RankedTensorType::get({i, 4}, f32));
  });
}

void BM_TypeUniquingRepeated(benchmark::State& state) {
  TavrelContext ctx;
  Type f32 = Float32Type::get(&ctx);
  // Creates all 64 shapes before timing starts, so that the measured loop only finds existing
  // types. Its shapes must match those requested below.
  for (int64_t k = 0; k < kRepeatedKeys; ++k)
    RankedTensorType::get({k, 4}, f32);
  int64_t n = state.range(0);
  for (auto _ : state)
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(RankedTensorType::get({i % kRepeatedKeys, 4}, f32));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_IntegerTypeRepeated(benchmark::State& state) {
  TavrelContext ctx;
  int64_t n = state.range(0);
  // Widths run from 1 to 64: i = 63 gives 64 and i = 64 wraps to 1. The added 1 keeps width 0 out.
  // There is no warm-up, so the first pass over the widths may still create some types.
  for (auto _ : state)
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(IntegerType::get(&ctx, unsigned(1 + i % kRepeatedKeys)));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AttrUniquingDistinct(benchmark::State& state) {
  runInFreshContext(state, [](TavrelContext& ctx, int64_t n) {
    Type i64 = IntegerType::get(&ctx, 64);
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(IntegerAttr::get(i64, i));
  });
}

void BM_AttrUniquingRepeated(benchmark::State& state) {
  TavrelContext ctx;
  Type i64 = IntegerType::get(&ctx, 64);
  int64_t n = state.range(0);
  // Without a warm-up loop, at most the first 64 calls create an attribute; even at N = 1000 the
  // other 936 are lookups.
  for (auto _ : state)
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(IntegerAttr::get(i64, i % kRepeatedKeys));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StringAttrDistinct(benchmark::State& state) {
  runInFreshContext(state, [](TavrelContext& ctx, int64_t n) {
    char buffer[32];
    for (int64_t i = 0; i < n; ++i) {
      // The buffer is rewritten on each pass, so the key points at valid text only for this call.
      // The longest int64_t index needs 4 + 19 characters and a terminator, which fits in 32.
      // Formatting is part of the timed work.
      int len = snprintf(buffer, sizeof(buffer), "name%lld", (long long)i);
      benchmark::DoNotOptimize(StringAttr::get(&ctx, StringRef(buffer, len)));
    }
  });
}

void BM_DictionaryRepeated(benchmark::State& state) {
  TavrelContext ctx;
  Builder b(&ctx);
  // The entries are built once outside the timed loop, which leaves only the dictionary lookup to
  // measure. Their names are not in alphabetical order, and every call passes the same order.
  SmallVector<NamedAttribute> entries = {
      b.getNamedAttr("strides", b.getDenseI64ArrayAttr({1, 1})),
      b.getNamedAttr("dilations", b.getDenseI64ArrayAttr({1, 1})),
      b.getNamedAttr("operandSegmentSizes", b.getDenseI32ArrayAttr({2, 1}))};
  int64_t n = state.range(0);
  for (auto _ : state)
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(DictionaryAttr::get(&ctx, entries));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AffineMapDistinct(benchmark::State& state) {
  runInFreshContext(state, [](TavrelContext& ctx, int64_t n) {
    AffineExpr d0 = getAffineDimExpr(0, &ctx), d1 = getAffineDimExpr(1, &ctx);
    // The multiplier i makes each map different. The product and the sum are built inside the
    // timed loop, so the rate includes expression building as well as the map itself.
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(AffineMap::get(2, 0, {d0 * i + d1}, &ctx));
  });
}

void BM_AffineMapRepeated(benchmark::State& state) {
  TavrelContext ctx;
  int64_t n = state.range(0);
  // Cycles through identity maps of 1 to 8 dimensions (i = 7 gives 8, i = 8 gives 1), a smaller
  // key set than kRepeatedKeys.
  for (auto _ : state)
    for (int64_t i = 0; i < n; ++i)
      benchmark::DoNotOptimize(AffineMap::getMultiDimIdentityMap(unsigned(1 + i % 8), &ctx));
  state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

// The multiplier has to be set before Range, which uses it to expand the bounds into 1000, 10000,
// 100000 and 1000000.
BENCHMARK(BM_TypeUniquingDistinct)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_TypeUniquingRepeated)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_IntegerTypeRepeated)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_AttrUniquingDistinct)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_AttrUniquingRepeated)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StringAttrDistinct)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_DictionaryRepeated)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_AffineMapDistinct)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_AffineMapRepeated)->RangeMultiplier(10)->Range(1000, 1000000);
