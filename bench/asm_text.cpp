//===- asm_text.cpp - Text parse, verify and print throughput ----------===//
//
// Generated modules of about 1e4, 1e5 and 1e6 ops (functions of scalar ops
// with nested loop regions, in custom forms of a small "bench" dialect
// registered here) are parsed and verified, and printed; each figure stands
// beside a raw byte scan of the same text (memchr for an absent byte), the
// ceiling any parser could reach. Rates are in bytes/s (MB/s) and ops/s.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace tavrel;
using namespace tavrel::bench_modules;

namespace {

std::unique_ptr<TavrelContext> makeContext() {
  return makeBenchContext(/*withBenchDialect=*/true);
}

struct Module {
  std::string text;
  int64_t numOps = 0;
};

/// Functions of 100-odd ops: a chain of adds and muls with a loop (three
/// ops and a yield inside) every tenth op.
const Module& getModule(int64_t targetOps) {
  static std::map<int64_t, Module> cache;
  auto [it, inserted] = cache.try_emplace(targetOps);
  Module& m = it->second;
  if (!inserted)
    return m;
  appendScalarModule(m.text, m.numOps, targetOps);
  return m;
}

void reportRates(benchmark::State& state, const Module& m) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.text.size()));
  state.counters["ops/s"] = benchmark::Counter(double(state.iterations()) * double(m.numOps),
                                               benchmark::Counter::kIsRate);
  state.counters["ops"] = double(m.numOps);
}

void BM_ByteScan(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  for (auto _ : state) {
    const void* found = std::memchr(m.text.data(), '\x01', m.text.size());
    benchmark::DoNotOptimize(found);
  }
  reportRates(state, m);
}

void BM_ParseVerify(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timeParse(state, ctx.get(), m.text, /*verify=*/true))
    return;
  reportRates(state, m);
}

void BM_Print(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timePrint(state, ctx.get(), m.text))
    return;
  reportRates(state, m);
}

} // namespace

BENCHMARK(BM_ByteScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseVerify)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
