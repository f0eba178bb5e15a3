//===- convolution_conv2d.cpp - Throughput of brivel.conv_2d_nhwc_hwcf ----===//
//
// Text of 1e5 brivel.conv_2d_nhwc_hwcf ops with strides [2, 2] and
// dilations [1, 2] (functions of 100 chained ops each) is parsed, verified
// and printed, each stage beside the same stage over 1e5 brivel.matmul ops;
// rates are in ops/s. BM_Conv2DMapsQueryCached asks one op for its cached
// indexing maps 1e6 times and reports the heap allocations per query, which
// must be 0: this file counts every call of the global operator new.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/brivel/BrivelConvolutionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Verifier.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

namespace {
std::atomic<uint64_t> gAllocations{0};
} // namespace

// Counting replacements of the plain forms; the sized and array forms of the
// standard library forward to these. Kept out of line so that the compiler
// does not pair an inlined free with the new it cannot see is ours.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

constexpr int64_t kOpsPerFunction = 100;

TavrelContext& getContext() {
  return bench_modules::getSharedContext<func::FuncDialect, BrivelDialect>();
}

enum class Kind { Conv2D, Matmul };

/// Functions of `kOpsPerFunction` ops, each accumulating into the last.
const std::string& getText(Kind kind, int64_t numOps) {
  static std::map<std::pair<Kind, int64_t>, std::string> cache;
  auto [it, inserted] = cache.try_emplace({kind, numOps});
  std::string& text = it->second;
  if (!inserted)
    return text;
  const char* args =
      kind == Kind::Conv2D
          ? "%i: tensor<1x17x17x3xf32>, %f: tensor<3x3x3x8xf32>, %o: tensor<1x8x7x8xf32>"
          : "%i: tensor<16x16xf32>, %f: tensor<16x16xf32>, %o: tensor<16x16xf32>";
  const char* result = kind == Kind::Conv2D ? "tensor<1x8x7x8xf32>" : "tensor<16x16xf32>";
  std::string op =
      kind == Kind::Conv2D
          ? " = brivel.conv_2d_nhwc_hwcf {dilations = dense<[1, 2]> : tensor<2xi64>, "
            "strides = dense<2> : tensor<2xi64>} ins(%i, %f : tensor<1x17x17x3xf32>, "
            "tensor<3x3x3x8xf32>) outs("
          : " = brivel.matmul ins(%i, %f : tensor<16x16xf32>, tensor<16x16xf32>) outs(";
  for (int64_t built = 0, fn = 0; built < numOps; ++fn) {
    text += "func.func @f" + std::to_string(fn) + "(" + args + ") -> " + result + " {\n";
    std::string acc = "%o";
    for (int64_t i = 0; i < kOpsPerFunction && built < numOps; ++i, ++built) {
      std::string value = "%" + std::to_string(i);
      text += "  " + value + op + acc + " : " + result + ") -> " + result + "\n";
      acc = value;
    }
    text += "  func.return " + acc + " : " + result + "\n}\n";
  }
  return text;
}

OwningOpRef<Operation*> parse(const std::string& text, bool verifyAfterParse) {
  ParserConfig config(&getContext(), verifyAfterParse);
  return parseSourceString(text, config);
}

void BM_NamedOpParse(benchmark::State& state, Kind kind) {
  const std::string& text = getText(kind, state.range(0));
  for (auto _ : state) {
    OwningOpRef<Operation*> module = parse(text, /*verifyAfterParse=*/false);
    if (!module) {
      state.SkipWithError("the generated module did not parse");
      return;
    }
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NamedOpVerify(benchmark::State& state, Kind kind) {
  OwningOpRef<Operation*> module = parse(getText(kind, state.range(0)), /*verifyAfterParse=*/false);
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return;
  }
  for (auto _ : state)
    if (failed(verify(module.get()))) {
      state.SkipWithError("verification failed");
      return;
    }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NamedOpPrint(benchmark::State& state, Kind kind) {
  OwningOpRef<Operation*> module = parse(getText(kind, state.range(0)), /*verifyAfterParse=*/true);
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    quarn::raw_string_ostream os(out);
    module->print(os);
    os.flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = double(out.size());
}

void BM_Conv2DMapsQueryCached(benchmark::State& state) {
  OwningOpRef<Operation*> module = parse(getText(Kind::Conv2D, 1), /*verifyAfterParse=*/true);
  Conv2DNhwcHwcfOp op;
  if (module)
    module->walk([&](Conv2DNhwcHwcfOp found) { op = found; });
  if (!op) {
    state.SkipWithError("no convolution");
    return;
  }
  op.getIndexingMaps();
  uint64_t before = gAllocations.load(std::memory_order_relaxed);
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(op.getIndexingMaps().getAsOpaquePointer());
  uint64_t allocations = gAllocations.load(std::memory_order_relaxed) - before;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["allocs/query"] =
      double(allocations) / double(state.iterations() * uint64_t(state.range(0)));
}

} // namespace

BENCHMARK_CAPTURE(BM_NamedOpParse, conv_2d_nhwc_hwcf, Kind::Conv2D)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NamedOpParse, matmul, Kind::Matmul)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NamedOpVerify, conv_2d_nhwc_hwcf, Kind::Conv2D)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NamedOpVerify, matmul, Kind::Matmul)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NamedOpPrint, conv_2d_nhwc_hwcf, Kind::Conv2D)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NamedOpPrint, matmul, Kind::Matmul)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conv2DMapsQueryCached)->Arg(1000000)->Unit(benchmark::kMillisecond);
