//===- payload_table_test.cpp - The interpreter of named-op payload tables ===//
//
// A named op's region builder hands its payload to buildPayloadFromTable as
// a table of steps. These cases drive the interpreter over small hand-built
// tables and compare what it builds with the same payload built step by
// step through RegionBuilderHelper: the same ops, operands, types,
// attributes and locations, the stop at a null step and the argument check.
//
//===----------------------------------------------------------------------===//

#include "coreops_test_support.h"

#include "../../ops/core/RegionBuilderHelper.h"

#include "tavrel/ir/BuiltinAttributes.h"

#include "quarn/raw_ostream.h"

#include <functional>
#include <optional>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;
using namespace coreops_test;

namespace {

namespace p = tavrel::brivel::detail::payload;

class PayloadTableTest : public CoreOpsTest {
protected:
  /// A payload block whose arguments have `types`, each at its own location.
  Block& blockOf(ArrayRef<Type> types) {
    Block& b = payloads.emplaceBlock();
    for (unsigned i = 0; i < types.size(); ++i)
      b.addArgument(types[i], FileLineColLoc::get(&context, "payload.ir", 1, i + 1));
    return b;
  }

  /// Each op of `b` as one line: name, operands (block arguments by number,
  /// results by the position of their op), result types, attributes and
  /// location.
  static std::vector<std::string> describe(Block& b) {
    std::vector<std::string> lines;
    std::vector<Operation*> seen;
    for (Operation& op : b) {
      std::string line;
      quarn::raw_string_ostream os(line);
      os << op.getName().getStringRef() << "(";
      for (Value operand : op.getOperands()) {
        if (auto arg = dyn_cast<BlockArgument>(operand)) {
          os << (arg.getOwner() == &b ? "arg" : "outside-arg") << arg.getArgNumber() << " ";
          continue;
        }
        auto result = cast<OpResult>(operand);
        auto at = std::find(seen.begin(), seen.end(), result.getOwner());
        os << "op" << (at - seen.begin()) << "." << result.getResultNumber() << " ";
      }
      os << ") ->";
      for (Type type : op.getResultTypes())
        os << " " << type;
      os << " " << op.getAttrDictionary() << " at " << op.getLoc();
      lines.push_back(os.str());
      seen.push_back(&op);
    }
    return lines;
  }

  std::function<InFlightDiagnostic()> emitter() {
    return [this]() { return emitError(UnknownLoc::get(&context)); };
  }

  NamedAttribute castAttr(Attribute value) {
    return NamedAttribute(StringAttr::get(&context, "cast"), value);
  }

  Region payloads;
};

// Every step kind in one table over (i32 a, f32 b, i1 c, f32 out), built by
// the interpreter and by hand through the helper.
TEST_F(PayloadTableTest, EveryStepKindBuildsWhatTheHelperBuilds) {
  static constexpr PayloadStep steps[] = {
      p::argument(0),                                                           // 0: a
      p::typeFn(TypeFn::cast_signed, p::outputType(), 0),                       // 1
      p::argument(1),                                                           // 2: b
      p::unary(UnaryFn::exp, 2),                                                // 3
      p::binary(BinaryFn::add, 1, 3),                                           // 4
      p::constant("2 : i32"),                                                   // 5
      p::typeFnFromAttr("cast", p::argumentType(1), 5),                         // 6
      p::loopIndex(1),                                                          // 7
      p::typeFn(TypeFn::cast_signed, p::integerType(64), 7),                    // 8
      p::typeFn(TypeFn::cast_unsigned, p::scalarType(PayloadTypeKind::F64), 8), // 9
      p::typeFn(TypeFn::cast_signed, p::argumentType(3), 9),                    // 10
      p::binary(BinaryFn::mul, 6, 10),                                          // 11
      p::argument(2),                                                           // 12: c
      p::ternary(TernaryFn::select, 12, 4, 11),                                 // 13
  };
  std::vector<Type> types = {i32(), f32(), i1(), f32()};
  // The type function read from the attribute: absent and of another kind
  // mean cast_signed, as the region builders always read it.
  struct Case {
    const char* name;
    std::optional<Attribute> cast;
    TypeFn expected;
  } cases[] = {
      {"no cast attribute", std::nullopt, TypeFn::cast_signed},
      {"unsigned", TypeFnAttr::get(&context, TypeFn::cast_unsigned), TypeFn::cast_unsigned},
      {"signed", TypeFnAttr::get(&context, TypeFn::cast_signed), TypeFn::cast_signed},
      {"not a type function", StringAttr::get(&context, "cast_unsigned"), TypeFn::cast_signed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallVector<NamedAttribute> attrs;
    if (c.cast)
      attrs.push_back(castAttr(*c.cast));
    Block& built = blockOf(types);
    buildPayloadFromTable(steps, 4, "TableOp", builder, built, attrs, emitter());

    Block& byHand = blockOf(types);
    RegionBuilderHelper helper(builder, byHand);
    auto emit = emitter();
    Value v1 = helper.buildTypeFn(TypeFn::cast_signed, f32(), byHand.getArgument(0), emit);
    Value v3 = helper.buildUnaryFn(UnaryFn::exp, byHand.getArgument(1), emit);
    Value v4 = helper.buildBinaryFn(BinaryFn::add, v1, v3, emit);
    Value v5 = helper.constant("2 : i32");
    Value v6 = helper.buildTypeFn(c.expected, f32(), v5, emit);
    Value v7 = helper.index(1);
    Value v8 = helper.buildTypeFn(TypeFn::cast_signed, IntegerType::get(&context, 64), v7, emit);
    Value v9 = helper.buildTypeFn(TypeFn::cast_unsigned, Float64Type::get(&context), v8, emit);
    Value v10 = helper.buildTypeFn(TypeFn::cast_signed, f32(), v9, emit);
    Value v11 = helper.buildBinaryFn(BinaryFn::mul, v6, v10, emit);
    Value v13 = helper.buildTernaryFn(TernaryFn::select, byHand.getArgument(2), v4, v11, emit);
    helper.yieldOutputs(ValueRange(v13));

    std::vector<std::string> expected = describe(byHand);
    ASSERT_GE(expected.size(), 10u);
    EXPECT_EQ(expected.back().rfind("brivel.yield(op", 0), 0u);
    EXPECT_EQ(describe(built), expected);
    EXPECT_TRUE(errors().empty());
  }
}

// A step answering null ends the payload: what came before it stays, nothing
// after it is built, no yield; the refusal is reported only with an emitter.
TEST_F(PayloadTableTest, ANullStepStopsThePayload) {
  static constexpr PayloadStep steps[] = {
      p::argument(0),
      p::constant("7 : i32"),
      p::binary(BinaryFn::add, 0, 1),
      p::unary(UnaryFn::exp, 2), // exp of an integer: refused
      p::argument(1),
      p::binary(BinaryFn::mul, 3, 4),
  };
  for (bool withEmitter : {false, true}) {
    SCOPED_TRACE(withEmitter ? "with an emitter" : "without one");
    Block& b = blockOf({i32(), i32()});
    std::function<InFlightDiagnostic()> emit = emitter();
    function_ref<InFlightDiagnostic()> given;
    if (withEmitter)
      given = emit;
    buildPayloadFromTable(steps, 2, "TableOp", builder, b, {}, given);
    EXPECT_EQ(opNames(b), (std::vector<std::string>{"numra.constant", "numra.addi"}));
    EXPECT_EQ(errors(), withEmitter ? std::vector<std::string>{"unsupported non numeric type"}
                                    : std::vector<std::string>{});
  }
  // A constant that does not parse answers null too, silently.
  static constexpr PayloadStep badConstant[] = {p::constant("not a literal"), p::argument(0)};
  Block& b = blockOf({f32()});
  buildPayloadFromTable(badConstant, 1, "TableOp", builder, b, {}, emitter());
  EXPECT_TRUE(b.empty());
}

// The argument count is checked first, with the region builders' message;
// on more arguments than the table reads, the output type is that of the
// last argument it reads, not the block's last.
TEST_F(PayloadTableTest, ArgumentCountAndOutputType) {
  static constexpr PayloadStep steps[] = {
      p::argument(0),
      p::typeFn(TypeFn::cast_signed, p::outputType(), 0),
  };
  Block& few = blockOf({i32()});
  buildPayloadFromTable(steps, 2, "TableOp", builder, few, {}, emitter());
  EXPECT_TRUE(few.empty());
  EXPECT_EQ(errors(), (std::vector<std::string>{"TableOp regionBuilder expects 2 args, got 1"}));

  Block& many = blockOf({i32(), f32(), f16()});
  buildPayloadFromTable(steps, 2, "TableOp", builder, many, {}, emitter());
  ASSERT_EQ(opNames(many), (std::vector<std::string>{"numra.sitofp", "brivel.yield"}));
  EXPECT_EQ(many.front().getResult(0).getType(), f32());
  EXPECT_EQ(many.back().getOperand(0), Value(many.front().getResult(0)));
  EXPECT_EQ(errors().size(), 1u);

  // A payload that is one argument yields it.
  static constexpr PayloadStep identity[] = {p::argument(1)};
  Block& b = blockOf({f32(), f32()});
  buildPayloadFromTable(identity, 2, "TableOp", builder, b, {}, emitter());
  ASSERT_EQ(opNames(b), (std::vector<std::string>{"brivel.yield"}));
  EXPECT_EQ(b.front().getOperand(0), Value(b.getArgument(1)));
}

// A table that reads past the arguments or a later step builds no more.
TEST_F(PayloadTableTest, MalformedTablesStopWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    std::vector<PayloadStep> steps;
    std::vector<std::string> built;
  } cases[] = {
      {"argument past the count", {p::constant("1 : i32"), p::argument(2)}, {"numra.constant"}},
      {"operand of a later step", {p::argument(0), p::binary(BinaryFn::add, 0, 2)}, {}},
      {"target past the count",
       {p::argument(0), p::typeFn(TypeFn::cast_signed, p::argumentType(5), 0)},
       {}},
      {"no target", {p::argument(0), p::typeFn(TypeFn::cast_signed, {}, 0)}, {}},
      {"no steps", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block& b = blockOf({f32(), f32()});
    buildPayloadFromTable(c.steps, 2, "TableOp", builder, b, {}, emitter());
    EXPECT_EQ(opNames(b), c.built);
  }
  EXPECT_TRUE(errors().empty());
}

} // namespace
