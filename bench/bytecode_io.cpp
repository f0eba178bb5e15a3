//===- bytecode_io.cpp - Bytecode write and read throughput ------------===//
//
// The modules of the text benchmark (about 1e5 and 1e6 ops: functions of
// scalar ops with nested loop regions in a small "bench" dialect, the same
// text asm_text.cpp generates) are written as bytecode and read back, each
// figure beside parsing the text of the same module in the same run, with
// and without verification. Rates are in bytes/s of the form consumed or
// produced (text for parsing, bytecode for writing and reading) and ops/s;
// the counters give both sizes.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Location.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace tavrel;
using namespace tavrel::bench_modules;

namespace bytecode_bench {

std::unique_ptr<TavrelContext> makeContext() {
  return makeBenchContext(/*withBenchDialect=*/true);
}

struct Module {
  std::string text;
  std::string bytecode;
  /// The same module with every location unknown: what reading costs
  /// without uniquing one file location per op.
  std::string bytecodeWithoutLocations;
  int64_t numOps = 0;
};

/// The text benchmark's module: functions of 100-odd ops, a chain of adds
/// and muls with a loop (three ops and a yield inside) every tenth op; and
/// its bytecode.
const Module& getModule(int64_t targetOps) {
  static std::map<int64_t, Module> cache;
  auto [it, inserted] = cache.try_emplace(targetOps);
  Module& m = it->second;
  if (!inserted)
    return m;
  appendScalarModule(m.text, m.numOps, targetOps);

  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation*> module = parseSourceString(m.text, config);
  if (module) {
    quarn::raw_string_ostream os(m.bytecode);
    (void)writeBytecodeToFile(module.get(), os);
    Location unknown = UnknownLoc::get(ctx.get());
    module.get()->walk([&](Operation* op) { op->setLoc(unknown); });
    quarn::raw_string_ostream bare(m.bytecodeWithoutLocations);
    (void)writeBytecodeToFile(module.get(), bare);
  }
  return m;
}

void reportRates(benchmark::State& state, const Module& m, size_t bytesPerIteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
  state.counters["ops/s"] = benchmark::Counter(double(state.iterations()) * double(m.numOps),
                                               benchmark::Counter::kIsRate);
  state.counters["ops"] = double(m.numOps);
  state.counters["text_bytes"] = double(m.text.size());
  state.counters["bytecode_bytes"] = double(m.bytecode.size());
}

/// Parsing the module's text (the reference figure), verified or not.
void BM_ParseText(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  bool verify = state.range(1) != 0;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timeParse(state, ctx.get(), m.text, verify))
    return;
  reportRates(state, m, m.text.size());
}

void BM_WriteBytecode(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation*> module = parseSourceString(m.text, config);
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return;
  }
  BytecodeWriterConfig writerConfig;
  writerConfig.setDesiredBytecodeVersion(state.range(1));
  std::string out;
  out.reserve(m.bytecode.size());
  for (auto _ : state) {
    out.clear();
    quarn::raw_string_ostream os(out);
    if (failed(writeBytecodeToFile(module.get(), os, writerConfig))) {
      state.SkipWithError("the write failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  reportRates(state, m, m.bytecode.size());
}

void readBytecode(benchmark::State& state, const Module& m, const std::string& bytes) {
  bool verify = state.range(1) != 0;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timeBytecodeRead(state, ctx.get(), bytes, verify))
    return;
  reportRates(state, m, bytes.size());
}

/// Reading the module's bytecode, verified or not: compare with ParseText of
/// the same arguments.
void BM_ReadBytecode(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  readBytecode(state, m, m.bytecode);
}

/// The same without per-op file locations (all unknown).
void BM_ReadBytecodeWithoutLocations(benchmark::State& state) {
  const Module& m = getModule(state.range(0));
  readBytecode(state, m, m.bytecodeWithoutLocations);
}

} // namespace bytecode_bench

using namespace bytecode_bench;
BENCHMARK(BM_ParseText)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"ops", "verify"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytecode)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"ops", "verify"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytecodeWithoutLocations)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"ops", "verify"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBytecode)
    ->ArgsProduct({{100000, 1000000}, {6, 5}})
    ->ArgNames({"ops", "version"})
    ->Unit(benchmark::kMillisecond);
