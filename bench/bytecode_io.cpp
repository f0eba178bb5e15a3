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
#include "../tools/tavrel-ir/RegisterAllDialects.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace tavrel;

namespace bytecode_bench {

/// `bench.add %a, %b : T` and `bench.mul`.
template <typename Concrete>
class BinaryOp : public Op<Concrete, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                           OpTrait::ZeroRegions, OpTrait::ZeroSuccessors> {
public:
  using Op<Concrete, OpTrait::NOperands<2>::Impl, OpTrait::OneResult, OpTrait::ZeroRegions,
           OpTrait::ZeroSuccessors>::Op;
  static ParseResult parse(OpAsmParser &parser, OperationState &state) {
    OpAsmParser::UnresolvedOperand lhs, rhs;
    Type type;
    if (parser.parseOperand(lhs) || parser.parseComma() || parser.parseOperand(rhs) ||
        parser.parseColonType(type) || parser.resolveOperand(lhs, type, state.operands) ||
        parser.resolveOperand(rhs, type, state.operands))
      return failure();
    state.addTypes(TypeRange(ArrayRef<Type>(type)));
    return success();
  }
  void print(OpAsmPrinter &printer) {
    Operation *op = this->getOperation();
    printer << " " << op->getOperand(0) << ", " << op->getOperand(1) << " : "
            << op->getResult(0).getType();
  }
};
class AddOp : public BinaryOp<AddOp> {
public:
  using BinaryOp::BinaryOp;
  static constexpr StringRef getOperationName() { return "bench.add"; }
};
class MulOp : public BinaryOp<MulOp> {
public:
  using BinaryOp::BinaryOp;
  static constexpr StringRef getOperationName() { return "bench.mul"; }
};

/// `bench.yield %v : T`.
class YieldOp : public Op<YieldOp, OpTrait::OneOperand, OpTrait::ZeroResults,
                          OpTrait::IsTerminator, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.yield"; }
  static ParseResult parse(OpAsmParser &parser, OperationState &state) {
    OpAsmParser::UnresolvedOperand value;
    Type type;
    return failure(parser.parseOperand(value) || parser.parseColonType(type) ||
                   parser.resolveOperand(value, type, state.operands));
  }
};

/// `%r = bench.loop %init : T (%i) { ... bench.yield %v : T }`.
class LoopOp : public Op<LoopOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::OneRegion,
                         OpTrait::SingleBlock> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.loop"; }
  static ParseResult parse(OpAsmParser &parser, OperationState &state) {
    OpAsmParser::UnresolvedOperand init;
    OpAsmParser::Argument arg;
    Type type;
    if (parser.parseOperand(init) || parser.parseColonType(type) ||
        parser.resolveOperand(init, type, state.operands) || parser.parseLParen() ||
        parser.parseArgument(arg) || parser.parseRParen())
      return failure();
    arg.type = type;
    state.addTypes(TypeRange(ArrayRef<Type>(type)));
    return parser.parseRegion(*state.addRegion(), arg);
  }
};

class BenchDialect : public Dialect {
public:
  explicit BenchDialect(TavrelContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BenchDialect>()) {
    addOperations<AddOp, MulOp, YieldOp, LoopOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "bench"; }
};

std::unique_ptr<TavrelContext> makeContext() {
  DialectRegistry registry;
  registerAllDialects(registry);
  registry.insert<BenchDialect>();
  auto ctx = std::make_unique<TavrelContext>(registry);
  ctx->loadAllAvailableDialects();
  return ctx;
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
const Module &getModule(int64_t targetOps) {
  static std::map<int64_t, Module> cache;
  auto [it, inserted] = cache.try_emplace(targetOps);
  Module &m = it->second;
  if (!inserted)
    return m;
  std::string &t = m.text;
  t.reserve(size_t(targetOps) * 48);
  for (int64_t fn = 0; m.numOps < targetOps; ++fn) {
    t += "func.func @f" + std::to_string(fn) + "(%arg0: i32, %arg1: i32) -> i32 {\n";
    ++m.numOps;
    std::string last = "%arg0";
    int64_t value = 0;
    auto next = [&]() { return "%" + std::to_string(value++); };
    for (int step = 0; step < 100; ++step) {
      if (step % 10 == 9) {
        std::string result = next();
        std::string inner = next();
        std::string inner2 = next();
        t += "  " + result + " = bench.loop " + last + " : i32 (%arg2) {\n";
        t += "    " + inner + " = bench.add %arg2, " + last + " : i32\n";
        t += "    " + inner2 + " = bench.mul " + inner + ", %arg1 : i32\n";
        t += "    bench.yield " + inner2 + " : i32\n  }\n";
        m.numOps += 4;
        last = result;
        continue;
      }
      std::string result = next();
      t += "  " + result + (step % 2 ? " = bench.mul " : " = bench.add ") + last +
           ", %arg1 : i32\n";
      ++m.numOps;
      last = result;
    }
    t += "  func.return " + last + " : i32\n}\n";
    ++m.numOps;
  }

  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation *> module = parseSourceString(t, config);
  if (module) {
    quarn::raw_string_ostream os(m.bytecode);
    (void)writeBytecodeToFile(module.get(), os);
    Location unknown = UnknownLoc::get(ctx.get());
    module.get()->walk([&](Operation *op) { op->setLoc(unknown); });
    quarn::raw_string_ostream bare(m.bytecodeWithoutLocations);
    (void)writeBytecodeToFile(module.get(), bare);
  }
  return m;
}

void reportRates(benchmark::State &state, const Module &m, size_t bytesPerIteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
  state.counters["ops/s"] =
      benchmark::Counter(double(state.iterations()) * double(m.numOps), benchmark::Counter::kIsRate);
  state.counters["ops"] = double(m.numOps);
  state.counters["text_bytes"] = double(m.text.size());
  state.counters["bytecode_bytes"] = double(m.bytecode.size());
}

/// Parsing the module's text (the reference figure), verified or not.
void BM_ParseText(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  bool verify = state.range(1) != 0;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  for (auto _ : state) {
    ParserConfig config(ctx.get(), verify);
    OwningOpRef<Operation *> module = parseSourceString(m.text, config, SourceInfo{"bench.ir", 1});
    if (!module) {
      state.SkipWithError("the generated module did not parse");
      return;
    }
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  reportRates(state, m, m.text.size());
}

void BM_WriteBytecode(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation *> module = parseSourceString(m.text, config);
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

void readBytecode(benchmark::State &state, const Module &m, const std::string &bytes) {
  bool verify = state.range(1) != 0;
  std::unique_ptr<TavrelContext> ctx = makeContext();
  for (auto _ : state) {
    ParserConfig config(ctx.get(), verify);
    OwningOpRef<Operation *> module = readBytecodeOp(bytes, config, "bench.tbc");
    if (!module) {
      state.SkipWithError("the bytecode did not read");
      return;
    }
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  reportRates(state, m, bytes.size());
}

/// Reading the module's bytecode, verified or not: compare with ParseText of
/// the same arguments.
void BM_ReadBytecode(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  readBytecode(state, m, m.bytecode);
}

/// The same without per-op file locations (all unknown).
void BM_ReadBytecodeWithoutLocations(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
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
