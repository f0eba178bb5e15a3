//===- hostile_text.cpp - Parse time of inputs built to be slow -----------===//
//
// Inputs that once took quadratic time: affine dim lists, attribute
// dictionaries, fused locations and long operator chains, each of N
// entries, and integer literals of N digits (refused by their length).
// The time per entry should stay flat as N grows:
// `tavrel-bench --benchmark_filter=Hostile`. BM_WideLiteral parses and
// prints N-digit literals of the widest integer type, whose cost must
// follow the digits, not the width.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Diagnostics.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrel;
using namespace tavrel::bench_modules;

namespace {

enum class Shape { Dims = 0, Dictionary = 1, FusedLoc = 2, Chain = 3, Literal = 4 };

std::string makeInput(Shape shape, int64_t n) {
  std::string text;
  switch (shape) {
  case Shape::Dims:
    text = "#m = affine_map<(";
    for (int64_t i = 0; i < n; ++i)
      text += (i ? ", x" : "x") + std::to_string(i);
    return text + ") -> ()>\nfunc.func @f() attributes {m = #m}\n";
  case Shape::Dictionary:
    text = "func.func @f() attributes {";
    for (int64_t i = 0; i < n; ++i)
      text += (i ? ", k" : "k") + std::to_string(i) + " = " + std::to_string(i);
    return text + "}\n";
  case Shape::FusedLoc:
    text = "func.func @f() {\n  func.return loc(fused[";
    for (int64_t i = 0; i < n; ++i)
      text += (i ? ", \"f\":" : "\"f\":") + std::to_string(i + 1) + ":1";
    return text + "])\n}\n";
  case Shape::Chain:
    // Refused at the depth limit, wherever the chain ends.
    text = "#m = affine_map<(d0)[s0] -> (d0";
    for (int64_t i = 0; i < n; ++i)
      text += " * s0";
    return text + ")>\n";
  case Shape::Literal:
    return "func.func @f() attributes {a = " + std::string(size_t(n), '9') + " : i64}\n";
  }
  return text;
}

void BM_HostileParse(benchmark::State& state) {
  auto shape = Shape(state.range(0));
  int64_t n = state.range(1);
  std::string text = makeInput(shape, n);
  auto ctx = makeBenchContext(/*withBenchDialect=*/false);
  CapturingDiagnosticHandler diags(ctx.get());
  for (auto _ : state) {
    ParserConfig config(ctx.get());
    OwningOpRef<Operation*> module = parseSourceString(text, config);
    benchmark::DoNotOptimize(module.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void hostileArgs(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape <= 4; ++shape)
    for (int64_t n : {10000, 100000, 1000000})
      b->Args({shape, shape == int(Shape::Literal) ? n * 10 : n});
}

void BM_WideLiteral(benchmark::State& state) {
  int64_t n = state.range(0);
  std::string text =
      "func.func @f() attributes {a = " + std::string(size_t(n), '7') + " : i16777215}\n";
  auto ctx = makeBenchContext(/*withBenchDialect=*/false);
  for (auto _ : state) {
    ParserConfig config(ctx.get());
    OwningOpRef<Operation*> module = parseSourceString(text, config);
    std::string printed;
    quarn::raw_string_ostream os(printed);
    module.get()->print(os);
    os.flush();
    benchmark::DoNotOptimize(printed.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_HostileParse)->Apply(hostileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideLiteral)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
