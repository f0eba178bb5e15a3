//===- coreops_text.cpp - Text throughput of the core structured ops -----===//
//
// Modules of 1e5 brivel.generic, brivel.fill or brivel.copy ops on tensors
// (functions of 100 chained ops each) are parsed and verified, and printed.
// Run beside the host text benchmark (asm_text.cpp, the mixed scalar
// module) for comparison: `tavrel-bench --benchmark_filter='ParseVerify|Print'`.
// Rates are in ops/s, counting every op (payload ops included), and in
// structured ops/s.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace tavrel;
using namespace tavrel::bench_modules;

namespace {

// Generates text for one kind of structured op, then times parsing or printing it with the loops
// shared by the text benches. The benchmark arguments carry the kind and the op count; getModule
// turns them into a cached module whose op counts are tallied while the text is written, and
// reportRates turns those tallies into rates once the timed loop has ended. The enumerator values
// travel as benchmark arguments, so they also show up in the reported benchmark names.
enum class Kind { Generic = 0, Fill = 1, Copy = 2 };

struct Module {
  std::string text;
  int64_t numOps = 0;
  int64_t numStructuredOps = 0;
};

/// One line per structured op; brivel.generic adds its two payload ops.
const Module& getModule(Kind kind, int64_t structuredOps) {
  // Entries of a std::map stay in place when others are added, so the returned references remain
  // valid for the whole run. Both benches of a kind reuse one text, generated before their timing
  // starts.
  static std::map<std::pair<int, int64_t>, Module> cache;
  auto [it, inserted] = cache.try_emplace({int(kind), structuredOps});
  Module& m = it->second;
  if (!inserted)
    return m;
  std::string& t = m.text;
  // The per-op sizes are only estimates; a low one costs reallocations, not correctness.
  t.reserve(size_t(structuredOps) * (kind == Kind::Generic ? 260 : 110));
  t += "#id = affine_map<(d0, d1) -> (d0, d1)>\n";
  const std::string type = "tensor<16x32xf32>";
  // The tally grows in the inner loop, which also stops at the target. For 100000 generic ops this
  // gives 1000 functions and 1000 * 2 + 100000 * 3 = 302000 ops in numOps.
  for (int64_t fn = 0; m.numStructuredOps < structuredOps; ++fn) {
    t += "func.func @f" + std::to_string(fn) + "(%arg0: " + type + ", %arg1: " + type +
         ", %arg2: f32) -> " + type + " {\n";
    m.numOps += 2; // the function and its return
    std::string last = "%arg0";
    for (int step = 0; step < 100 && m.numStructuredOps < structuredOps; ++step) {
      // Numbering restarts at %0 in each function, as value names are local to it.
      std::string result = "%" + std::to_string(step);
      switch (kind) {
      case Kind::Generic:
        t += "  " + result +
             " = brivel.generic {indexing_maps = [#id, #id], iterator_types = [\"parallel\", "
             "\"parallel\"]} ins(" +
             last + " : " + type + ") outs(%arg1 : " + type +
             ") {\n  ^bb0(%in: f32, %out: f32):\n"
             "    %s = numra.addf %in, %out : f32\n    brivel.yield %s : f32\n  } -> " +
             type + "\n";
        m.numOps += 3;
        break;
      case Kind::Fill:
        // The fill's input is the scalar %arg2, so the chain runs through its outs operand;
        // generic and copy chain through ins and always write to %arg1.
        t += "  " + result + " = brivel.fill ins(%arg2 : f32) outs(" + last + " : " + type +
             ") -> " + type + "\n";
        m.numOps += 2;
        break;
      case Kind::Copy:
        t += "  " + result + " = brivel.copy ins(" + last + " : " + type +
             ") outs(%arg1 : " + type + ") -> " + type + "\n";
        m.numOps += 2;
        break;
      }
      ++m.numStructuredOps;
      last = result;
    }
    t += "  func.return " + last + " : " + type + "\n}\n";
  }
  return m;
}

std::unique_ptr<TavrelContext> makeContext() {
  // The generated text holds no bench ops, so that dialect is left out.
  return makeBenchContext(/*withBenchDialect=*/false);
}

void reportRates(benchmark::State& state, const Module& m) {
  // Bytes are those of the generated text, for printing too, not of the printed output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.text.size()));
  state.counters["ops/s"] = benchmark::Counter(double(state.iterations()) * double(m.numOps),
                                               benchmark::Counter::kIsRate);
  state.counters["structured/s"] = benchmark::Counter(
      double(state.iterations()) * double(m.numStructuredOps), benchmark::Counter::kIsRate);
  state.counters["ops"] = double(m.numOps);
}

Kind kindOf(benchmark::State& state) {
  return Kind(state.range(0));
}

void BM_CoreOpsParseVerify(benchmark::State& state) {
  const Module& m = getModule(kindOf(state), state.range(1));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  // On failure the shared loop has already marked the benchmark, so no rates are added.
  if (!timeParse(state, ctx.get(), m.text, /*verify=*/true))
    return;
  reportRates(state, m);
}

void BM_CoreOpsPrint(benchmark::State& state) {
  const Module& m = getModule(kindOf(state), state.range(1));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timePrint(state, ctx.get(), m.text))
    return;
  reportRates(state, m);
}

void kinds(benchmark::internal::Benchmark* b) {
  // The order must match the readers: kindOf takes range(0) and the benches take the op count from
  // range(1).
  b->ArgNames({"kind", "n"});
  for (Kind kind : {Kind::Generic, Kind::Fill, Kind::Copy})
    b->Args({int64_t(kind), 100000});
}

} // namespace

BENCHMARK(BM_CoreOpsParseVerify)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreOpsPrint)->Apply(kinds)->Unit(benchmark::kMillisecond);
