//===- asm_text.cpp - Text parse, verify and print throughput ----------===//
//
// Generated modules of about 1e4, 1e5 and 1e6 ops (functions of scalar ops
// with nested loop regions, in custom forms of a small "bench" dialect
// registered here) are parsed and verified, and printed; each figure stands
// beside a raw byte scan of the same text (memchr for an absent byte), the
// ceiling any parser could reach. Rates are in bytes/s (MB/s) and ops/s.
//
//===----------------------------------------------------------------------===//
#include "../tools/tavrel-ir/RegisterAllDialects.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/Verifier.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace tavrel;

namespace {

/// `bench.add %a, %b : T` and `bench.mul`: two operands and a result of one type.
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
  void print(OpAsmPrinter &printer) {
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
  void print(OpAsmPrinter &printer) {
    Operation *op = getOperation();
    Block &body = op->getRegion(0).front();
    printer << " " << op->getOperand(0) << " : " << op->getResult(0).getType() << " ("
            << body.getArgument(0) << ") ";
    printer.printRegion(op->getRegion(0), /*printEntryBlockArgs=*/false);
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
  int64_t numOps = 0;
};

/// Functions of 100-odd ops: a chain of adds and muls with a loop (three
/// ops and a yield inside) every tenth op.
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
  return m;
}

void reportRates(benchmark::State &state, const Module &m) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.text.size()));
  state.counters["ops/s"] =
      benchmark::Counter(double(state.iterations()) * double(m.numOps), benchmark::Counter::kIsRate);
  state.counters["ops"] = double(m.numOps);
}

void BM_ByteScan(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  for (auto _ : state) {
    const void *found = std::memchr(m.text.data(), '\x01', m.text.size());
    benchmark::DoNotOptimize(found);
  }
  reportRates(state, m);
}

void BM_ParseVerify(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  for (auto _ : state) {
    ParserConfig config(ctx.get(), /*verifyAfterParse=*/true);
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
  reportRates(state, m);
}

void BM_Print(benchmark::State &state) {
  const Module &m = getModule(state.range(0));
  std::unique_ptr<TavrelContext> ctx = makeContext();
  ParserConfig config(ctx.get());
  OwningOpRef<Operation *> module = parseSourceString(m.text, config);
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return;
  }
  std::string out;
  out.reserve(m.text.size() + m.text.size() / 4);
  for (auto _ : state) {
    out.clear();
    quarn::raw_string_ostream os(out);
    module.get()->print(os);
    os.flush();
    benchmark::DoNotOptimize(out.data());
  }
  reportRates(state, m);
}

} // namespace

BENCHMARK(BM_ByteScan)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseVerify)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
