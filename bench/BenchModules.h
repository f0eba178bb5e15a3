//===- BenchModules.h - Shared pieces of the text and bytecode benches ---===//
//
// The small "bench" dialect (scalar add/mul, a loop with a region and its
// yield), the generator of the mixed scalar module that asm_text.cpp and
// bytecode_io.cpp both measure, a context holding every dialect, a shared
// context of chosen dialects for the op benches, and the
// timed parse and print loops the text benches share. Kept in one place so
// the benches measure the same module and the same loop.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BENCH_BENCHMODULES_H
#define TAVREL_BENCH_BENCHMODULES_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"
#include "tavrel/tools/RegisterAllDialects.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tavrel::bench_modules {

/// `bench.add %a, %b : T` and `bench.mul`: two operands and a result of one type.
template <typename Concrete>
class BinaryOp : public Op<Concrete, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                           OpTrait::ZeroRegions, OpTrait::ZeroSuccessors> {
public:
  using Op<Concrete, OpTrait::NOperands<2>::Impl, OpTrait::OneResult, OpTrait::ZeroRegions,
           OpTrait::ZeroSuccessors>::Op;
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    OpAsmParser::UnresolvedOperand lhs, rhs;
    Type type;
    if (parser.parseOperand(lhs) || parser.parseComma() || parser.parseOperand(rhs) ||
        parser.parseColonType(type) || parser.resolveOperand(lhs, type, state.operands) ||
        parser.resolveOperand(rhs, type, state.operands))
      return failure();
    state.addTypes(TypeRange(ArrayRef<Type>(type)));
    return success();
  }
  void print(OpAsmPrinter& printer) {
    Operation* op = this->getOperation();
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
class YieldOp : public Op<YieldOp, OpTrait::OneOperand, OpTrait::ZeroResults, OpTrait::IsTerminator,
                          OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.yield"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    OpAsmParser::UnresolvedOperand value;
    Type type;
    return failure(parser.parseOperand(value) || parser.parseColonType(type) ||
                   parser.resolveOperand(value, type, state.operands));
  }
  void print(OpAsmPrinter& printer) {
    printer << " " << getOperation()->getOperand(0) << " : "
            << getOperation()->getOperand(0).getType();
  }
};

/// `%r = bench.loop %init : T (%i) { ... bench.yield %v : T }`: a region whose
/// argument has the result type.
class LoopOp : public Op<LoopOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::OneRegion,
                         OpTrait::SingleBlock> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bench.loop"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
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
  void print(OpAsmPrinter& printer) {
    Operation* op = getOperation();
    Block& body = op->getRegion(0).front();
    printer << " " << op->getOperand(0) << " : " << op->getResult(0).getType() << " ("
            << body.getArgument(0) << ") ";
    printer.printRegion(op->getRegion(0), /*printEntryBlockArgs=*/false);
  }
};

class BenchDialect : public Dialect {
public:
  explicit BenchDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BenchDialect>()) {
    addOperations<AddOp, MulOp, YieldOp, LoopOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "bench"; }
};

/// A context with every dialect loaded, and the bench dialect when asked.
inline std::unique_ptr<TavrelContext> makeBenchContext(bool withBenchDialect) {
  DialectRegistry registry;
  registerAllDialects(registry);
  if (withBenchDialect)
    registry.insert<BenchDialect>();
  auto ctx = std::make_unique<TavrelContext>(registry);
  ctx->loadAllAvailableDialects();
  return ctx;
}

/// One context for the whole run with only `Dialects` loaded, in order;
/// never freed, so no bench times its teardown.
template <typename... Dialects> TavrelContext& getSharedContext() {
  static TavrelContext* context = [] {
    auto* ctx = new TavrelContext();
    (ctx->getOrLoadDialect<Dialects>(), ...);
    return ctx;
  }();
  return *context;
}

/// Appends functions of 100-odd ops (a chain of adds and muls with a loop,
/// three ops and a yield inside, every tenth op) to `text` until `numOps`
/// reaches `targetOps`.
inline void appendScalarModule(std::string& text, int64_t& numOps, int64_t targetOps) {
  text.reserve(size_t(targetOps) * 48);
  for (int64_t fn = 0; numOps < targetOps; ++fn) {
    text += "func.func @f" + std::to_string(fn) + "(%arg0: i32, %arg1: i32) -> i32 {\n";
    ++numOps;
    std::string last = "%arg0";
    int64_t value = 0;
    auto next = [&]() { return "%" + std::to_string(value++); };
    for (int step = 0; step < 100; ++step) {
      if (step % 10 == 9) {
        std::string result = next();
        std::string inner = next();
        std::string inner2 = next();
        text += "  " + result + " = bench.loop " + last + " : i32 (%arg2) {\n";
        text += "    " + inner + " = bench.add %arg2, " + last + " : i32\n";
        text += "    " + inner2 + " = bench.mul " + inner + ", %arg1 : i32\n";
        text += "    bench.yield " + inner2 + " : i32\n  }\n";
        numOps += 4;
        last = result;
        continue;
      }
      std::string result = next();
      text +=
          "  " + result + (step % 2 ? " = bench.mul " : " = bench.add ") + last + ", %arg1 : i32\n";
      ++numOps;
      last = result;
    }
    text += "  func.return " + last + " : i32\n}\n";
    ++numOps;
  }
}

/// Times parsing `text` (verified or not), freeing each module outside the
/// timing. False (with the benchmark marked failed) when the text does not parse.
inline bool timeParse(benchmark::State& state, TavrelContext* ctx, const std::string& text,
                      bool verify) {
  for (auto _ : state) {
    ParserConfig config(ctx, verify);
    OwningOpRef<Operation*> module = parseSourceString(text, config, SourceInfo{"bench.ir", 1});
    if (!module) {
      state.SkipWithError("the generated module did not parse");
      return false;
    }
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  return true;
}

/// Times reading `bytes` (verified or not), freeing each module outside the
/// timing. False (with the benchmark marked failed) when the bytes do not read.
inline bool timeBytecodeRead(benchmark::State& state, TavrelContext* ctx, const std::string& bytes,
                             bool verify) {
  for (auto _ : state) {
    ParserConfig config(ctx, verify);
    OwningOpRef<Operation*> module = readBytecodeOp(bytes, config, "bench.tbc");
    if (!module) {
      state.SkipWithError("the bytecode did not read");
      return false;
    }
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  return true;
}

/// Parses `text` once and times printing it. False (with the benchmark
/// marked failed) when the text does not parse.
inline bool timePrint(benchmark::State& state, TavrelContext* ctx, const std::string& text) {
  ParserConfig config(ctx);
  OwningOpRef<Operation*> module = parseSourceString(text, config);
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return false;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (auto _ : state) {
    out.clear();
    quarn::raw_string_ostream os(out);
    module.get()->print(os);
    os.flush();
    benchmark::DoNotOptimize(out.data());
  }
  return true;
}

} // namespace tavrel::bench_modules

#endif // TAVREL_BENCH_BENCHMODULES_H
