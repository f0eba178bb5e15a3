//===- host_scaling.cpp - Host stages over large one-function modules ----===//
//
// Modules of 1e4, 1e5 and 1e6 ops in one function, in three shapes: a chain
// of scalar numra ops in the generic form, a chain of brivel.fill / copy /
// matmul in their custom forms, and both halves together. For each: text
// parse+verify, print, bytecode write, bytecode read, canonicalize, and the
// heap bytes per op the parsed module keeps (allocator statistics, measured
// once per module with a fresh context so every location and type counts).
// The shapes match the driver-level module generator, so in-process figures
// and the driver's can be set side by side.
//
//===----------------------------------------------------------------------===//
#include "BenchModules.h"

#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/rewrite/Canonicalization.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

using namespace tavrel;
using namespace tavrel::bench_modules;

namespace host_scaling {

enum Shape : int64_t { Scalar = 0, Named = 1, Mixed = 2 };

void appendScalar(std::string& out, int64_t n) {
  out += "func.func @scalar(%a: f32, %b: f32) -> f32 {\n";
  static const char* const names[] = {"numra.addf", "numra.mulf", "numra.subf"};
  std::string prev = "%a";
  for (int64_t i = 0; i < n; ++i) {
    std::string result = "%v" + std::to_string(i);
    out += "  " + result + " = \"" + names[i % 3] + "\"(" + prev + ", %b) : (f32, f32) -> f32\n";
    prev = std::move(result);
  }
  out += "  \"func.return\"(" + prev + ") : (f32) -> ()\n}\n";
}

void appendNamed(std::string& out, int64_t n) {
  const std::string t = "tensor<16x32xf32>";
  out += "func.func @named(%x: f32, %a: tensor<16x8xf32>, %b: tensor<8x32xf32>, %c: " + t +
         ") -> " + t + " {\n";
  std::string prev = "%c";
  for (int64_t i = 0; i < n; ++i) {
    std::string result = "%n" + std::to_string(i);
    switch (i % 3) {
    case 0:
      out += "  " + result + " = brivel.fill ins(%x : f32) outs(" + prev + " : " + t + ") -> " + t +
             "\n";
      break;
    case 1:
      out += "  " + result + " = brivel.copy ins(" + prev + " : " + t + ") outs(%c : " + t +
             ") -> " + t + "\n";
      break;
    default:
      out += "  " + result +
             " = brivel.matmul ins(%a, %b : tensor<16x8xf32>, tensor<8x32xf32>) outs(" + prev +
             " : " + t + ") -> " + t + "\n";
      break;
    }
    prev = std::move(result);
  }
  out += "  \"func.return\"(" + prev + ") : (" + t + ") -> ()\n}\n";
}

struct Module {
  std::string text;
  std::string bytecode;
  int64_t numOps = 0;   // the generated ops (the shape's N), the figure rates are per
  int64_t numIROps = 0; // every op, payload ops of named ops and the module included
  double bytesPerOp = 0;
  bool ok = false;
};

/// Heap bytes in use (small blocks and mapped ones alike).
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

const Module& getModule(int64_t shape, int64_t n) {
  static std::map<std::pair<int64_t, int64_t>, Module> cache;
  auto [it, inserted] = cache.try_emplace({shape, n});
  Module& m = it->second;
  if (!inserted)
    return m;
  m.text.reserve(size_t(n) * 110);
  if (shape == Scalar || shape == Mixed)
    appendScalar(m.text, shape == Scalar ? n : n / 2);
  if (shape == Named || shape == Mixed)
    appendNamed(m.text, shape == Named ? n : n / 2);

  // A fresh context, so that the figure holds every location and type the
  // module needs; the dialects themselves are loaded before the first count.
  std::unique_ptr<TavrelContext> ctx = makeBenchContext(/*withBenchDialect=*/false);
  malloc_trim(0);
  size_t before = heapInUse();
  {
    ParserConfig config(ctx.get());
    OwningOpRef<Operation*> module = parseSourceString(m.text, config, SourceInfo{"bench.ir", 1});
    if (!module)
      return m;
    size_t after = heapInUse();
    module.get()->walk([&](Operation*) { ++m.numIROps; });
    m.numOps = n;
    m.bytesPerOp = double(after - before) / double(n);
    quarn::raw_string_ostream os(m.bytecode);
    m.ok = succeeded(writeBytecodeToFile(module.get(), os));
    os.flush();
  }
  return m;
}

const Module* getModuleOrSkip(benchmark::State& state) {
  const Module& m = getModule(state.range(0), state.range(1));
  if (!m.ok) {
    state.SkipWithError("the generated module did not parse or write");
    return nullptr;
  }
  return &m;
}

void reportRates(benchmark::State& state, const Module& m, size_t bytesPerIteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
  state.counters["ops/s"] = benchmark::Counter(double(state.iterations()) * double(m.numOps),
                                               benchmark::Counter::kIsRate);
  state.counters["ns/op"] = benchmark::Counter(
      double(state.iterations()) * double(m.numOps),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["ops"] = double(m.numOps);
  state.counters["ir_ops"] = double(m.numIROps);
}

std::unique_ptr<TavrelContext> makeContext() {
  return makeBenchContext(/*withBenchDialect=*/false);
}

void BM_ScalingParseVerify(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timeParse(state, ctx.get(), m->text, /*verify=*/true))
    return;
  reportRates(state, *m, m->text.size());
}

void BM_ScalingPrint(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timePrint(state, ctx.get(), m->text))
    return;
  reportRates(state, *m, m->text.size());
}

void BM_ScalingWriteBytecode(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation*> module = parseSourceString(m->text, config);
  std::string out;
  out.reserve(m->bytecode.size());
  for (auto _ : state) {
    out.clear();
    quarn::raw_string_ostream os(out);
    if (failed(writeBytecodeToFile(module.get(), os))) {
      state.SkipWithError("the write failed");
      return;
    }
    os.flush();
    benchmark::DoNotOptimize(out.data());
  }
  reportRates(state, *m, m->bytecode.size());
}

/// Reads with verification, like the text parse it is compared with.
void BM_ScalingReadBytecode(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  if (!timeBytecodeRead(state, ctx.get(), m->bytecode, /*verify=*/true))
    return;
  reportRates(state, *m, m->bytecode.size());
  state.counters["bytecode_bytes"] = double(m->bytecode.size());
}

void BM_ScalingCanonicalize(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  for (auto _ : state) {
    state.PauseTiming();
    ParserConfig config(ctx.get());
    OwningOpRef<Operation*> module = parseSourceString(m->text, config);
    state.ResumeTiming();
    bool converged = module && succeeded(applyCanonicalization(module.get()));
    state.PauseTiming();
    if (!converged)
      state.SkipWithError("canonicalization did not converge");
    module.reset();
    state.ResumeTiming();
    if (!converged)
      return;
  }
  reportRates(state, *m, m->text.size());
}

/// Not timed: the figure is the counter.
void BM_ScalingBytesPerOp(benchmark::State& state) {
  const Module* m = getModuleOrSkip(state);
  if (!m)
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(m->bytesPerOp);
  state.counters["bytes/op"] = m->bytesPerOp;
  state.counters["bytes/ir_op"] = m->bytesPerOp * double(m->numOps) / double(m->numIROps);
  state.counters["ops"] = double(m->numOps);
  state.counters["text_bytes/op"] = double(m->text.size()) / double(m->numOps);
}

void shapesAndSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "ops"});
  for (int64_t shape : {Scalar, Named, Mixed})
    for (int64_t n : {10000, 100000, 1000000})
      b->Args({shape, n});
  b->Unit(benchmark::kMillisecond);
}

} // namespace host_scaling

using namespace host_scaling;

BENCHMARK(BM_ScalingParseVerify)->Apply(shapesAndSizes);
BENCHMARK(BM_ScalingPrint)->Apply(shapesAndSizes);
BENCHMARK(BM_ScalingWriteBytecode)->Apply(shapesAndSizes);
BENCHMARK(BM_ScalingReadBytecode)->Apply(shapesAndSizes);
BENCHMARK(BM_ScalingCanonicalize)->Apply(shapesAndSizes);
BENCHMARK(BM_ScalingBytesPerOp)->Apply(shapesAndSizes)->Iterations(1);
