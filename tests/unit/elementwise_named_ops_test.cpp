//===- elementwise_named_ops_test.cpp - The elementwise named op classes --===//
//
// What the 22 elementwise op classes answer from code: payload-argument
// counts, iterator types and maps for each kind of first init, the region
// builders per element type (through the dialect's table and through
// building), the three builders, the generated invariant checks, operand
// groups and adaptors, the properties hooks and the bytecode round trip at
// both format versions. Class-level facts run over all 22 classes; the rest
// on representative ops.
//
//===----------------------------------------------------------------------===//

#include "bytecode_round_trip.h"
#include "kolt_test_support.h"

#include "tavrel/brivel/BrivelElementwiseNamedOps.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/complex/ComplexDialect.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/OwningOpRef.h"

#include <string>
#include <type_traits>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;

// Class, op name, payload-argument count.
#define ELEMENTWISE_NAMED_OPS(X)                                                                   \
  X(ExpOp, "brivel.exp", 2)                                                                        \
  X(LogOp, "brivel.log", 2)                                                                        \
  X(AbsOp, "brivel.abs", 2)                                                                        \
  X(CeilOp, "brivel.ceil", 2)                                                                      \
  X(FloorOp, "brivel.floor", 2)                                                                    \
  X(NegFOp, "brivel.negf", 2)                                                                      \
  X(ReciprocalOp, "brivel.reciprocal", 2)                                                          \
  X(RoundOp, "brivel.round", 2)                                                                    \
  X(SqrtOp, "brivel.sqrt", 2)                                                                      \
  X(RsqrtOp, "brivel.rsqrt", 2)                                                                    \
  X(SquareOp, "brivel.square", 2)                                                                  \
  X(TanhOp, "brivel.tanh", 2)                                                                      \
  X(ErfOp, "brivel.erf", 2)                                                                        \
  X(AddOp, "brivel.add", 3)                                                                        \
  X(SubOp, "brivel.sub", 3)                                                                        \
  X(MulOp, "brivel.mul", 3)                                                                        \
  X(DivOp, "brivel.div", 3)                                                                        \
  X(DivUnsignedOp, "brivel.div_unsigned", 3)                                                       \
  X(MaxOp, "brivel.max", 3)                                                                        \
  X(MinOp, "brivel.min", 3)                                                                        \
  X(PowFOp, "brivel.powf", 3)                                                                      \
  X(SelectOp, "brivel.select", 4)

namespace kolt_test {
namespace {

// The tests check the elementwise op classes at two levels: typed tests run over the whole
// ELEMENTWISE_NAMED_OPS list, while table-driven and plain tests look closer at representative
// ops. The macro list is expanded twice, into OpInfo specializations and into the type list of the
// typed suite, so an entry added there reaches both. ElementwiseNamedTest supplies types, an
// emitter and a build helper, and its derived fixtures add a typeOf that turns the short codes of
// their case tables into types. Errors are collected in the `diags` of the base fixture, so a test
// that provokes one error after another clears it in between.
template <typename OpT> struct OpInfo;
// The primary template has no definition, so using OpInfo with a class outside the list fails to
// compile. `args` counts the payload's block arguments, the inputs plus one init: 3 for AddOp
// means two inputs and an init.
#define OP_INFO(Class, Name, Args)                                                                 \
  template <> struct OpInfo<Class> {                                                               \
    static constexpr const char* name = Name;                                                      \
    static constexpr unsigned args = Args;                                                         \
  };
ELEMENTWISE_NAMED_OPS(OP_INFO)
#undef OP_INFO

/// An emitter that opens an error at `loc`.
struct Emitter {
  Location loc;
  InFlightDiagnostic operator()() const { return emitError(loc); }
};

/// The names of the ops in `block`, in order.
std::vector<std::string> opNames(Block& block) {
  // An empty block gives an empty vector. Tests of rejected payloads rely on that when they
  // compare the result with `{}`.
  std::vector<std::string> names;
  for (Operation& op : block)
    names.push_back(op.getName().getStringRef().str());
  return names;
}

class ElementwiseNamedTest : public KoltTest {
protected:
  Type f16() { return Float16Type::get(ctx()); }
  Type i1() { return IntegerType::get(ctx(), 1); }
  Type complexF32() { return ComplexType::get(f32()); }
  // The shape is fixed at {4}, so callers vary the element type alone, which is what payload
  // selection looks at.
  RankedTensorType tensorOf(Type element) { return tensor({4}, element); }
  // A function_ref does not own its callable. It refers to the member `emit`, which lives as long
  // as the fixture; a temporary Emitter would be gone before the callee used it.
  function_ref<InFlightDiagnostic()> emitter() { return emit; }
  Emitter emit{loc()};

  /// `count` inputs of `input` and one init of `init`.
  template <typename OpT> OpT build(unsigned count, Type input, Type init) {
    // Each input is a separate value, even though the types are equal. A `count` of 0 is allowed
    // and gives an op with an init alone, which one test uses to leave a payload short of
    // arguments.
    SmallVector<Value> inputs;
    for (unsigned i = 0; i < count; ++i)
      inputs.push_back(value(input));
    // The temporary returned by value(init) lives until the end of this full expression, so the
    // range over it stays valid during create.
    return OpT::create(builder, loc(), inputs, ValueRange(value(init)));
  }
};

//===----------------------------------------------------------------------===//
// Facts of every class
//===----------------------------------------------------------------------===//

template <typename OpT> class ElementwiseEveryOpTest : public ElementwiseNamedTest {};

// Strips the placeholder `void` that stands before the expanded list: DropFirst<void, ExpOp,
// LogOp, ..., SelectOp> yields Types<ExpOp, LogOp, ..., SelectOp>.
template <typename First, typename... Rest> struct DropFirst {
  using type = ::testing::Types<Rest...>;
};
// The comma comes first so that each entry can follow `void` directly. With the comma at the end,
// the last entry would leave an empty template argument behind it.
#define TYPE_OF(Class, Name, Args) , Class
using AllElementwiseOps = DropFirst<void ELEMENTWISE_NAMED_OPS(TYPE_OF)>::type;
#undef TYPE_OF
TYPED_TEST_SUITE(ElementwiseEveryOpTest, AllElementwiseOps);

TYPED_TEST(ElementwiseEveryOpTest, IsRegisteredWithItsNameCountAndRegionBuilder) {
  using OpT = TypeParam;
  // The class's own answers are compared with the list first; the lookups below then use the name
  // from the list as their key.
  EXPECT_EQ(OpT::getOperationName(), OpInfo<OpT>::name);
  EXPECT_EQ(OpT::getNumRegionArgs(), OpInfo<OpT>::args);
  // this->ctx() depends on the type parameter, so the `template` keyword is needed for the
  // explicit template argument to parse. The result is null when the dialect is not loaded, hence
  // the ASSERT before it is dereferenced.
  auto* dialect = this->ctx()->template getLoadedDialect<BrivelDialect>();
  ASSERT_TRUE(dialect);
  EXPECT_TRUE(dialect->getRegionBuilderTable().count(OpInfo<OpT>::name));
  EXPECT_TRUE(OperationName(OpInfo<OpT>::name, this->ctx()).isRegistered());
  // The one registered attribute name agrees with PropertiesHooks, where the dictionary form of
  // the properties has operandSegmentSizes as its single key.
  EXPECT_EQ(OperationName(OpInfo<OpT>::name, this->ctx()).getAttributeNames().size(), 1u);
}

// Every class builds, verifies and keeps its segment sizes on f32 tensors,
// and its properties survive the bytecode stream at versions 5 and 6.
TYPED_TEST(ElementwiseEveryOpTest, BuildsVerifiesAndSurvivesBytecode) {
  using OpT = TypeParam;
  // The payload has one argument for each input and one for the init, so this gives 1 for ExpOp, 2
  // for AddOp and 3 for SelectOp.
  unsigned inputs = OpInfo<OpT>::args - 1;
  ModuleOp moduleOp = ModuleOp::create(this->loc());
  // The owning reference erases the module and the ops in it when the test ends, also when an
  // ASSERT returns early.
  OwningOpRef<Operation*> module(moduleOp.getOperation());
  OpBuilder b = OpBuilder::atBlockEnd(moduleOp.getBody());
  // The operands come from tensor.empty ops inside the module; select's
  // condition is i1.
  auto empty = [&](Type element) {
    // The op is created by name from a generic state, without its C++ class. The shape is static,
    // so it needs no operands for dynamic sizes.
    OperationState state(this->loc(), "tensor.empty");
    state.addTypes(this->tensor({2, 3}, element));
    return b.create(state)->getResult(0);
  };
  // div_unsigned has no float payload.
  Type element = std::is_same_v<OpT, DivUnsignedOp> ? this->i32() : this->f32();
  SmallVector<Value> inner;
  // Three inputs occur for SelectOp alone, which gets i1, f32, f32. AddOp, with two, gets f32,
  // f32, and DivUnsignedOp gets i32, i32.
  for (unsigned i = 0; i < inputs; ++i)
    inner.push_back(empty(i == 0 && inputs == 3 ? this->i1() : element));
  Value init = empty(element);
  OpT op = OpT::create(b, this->loc(), inner, ValueRange(init));
  ASSERT_TRUE(op);
  EXPECT_EQ(op->getNumResults(), 1u);
  // The first entry counts inputs and the second inits, so SelectOp is expected to hold {3, 1} and
  // ExpOp {1, 1}.
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{int32_t(inputs), 1}));
  EXPECT_TRUE(succeeded(verify(op)));
  EXPECT_TRUE(this->diags.messages().empty());

  // The text is taken once, before the loop, as the reference for both versions. The generic form
  // spells out attributes and regions that a custom syntax may leave out.
  std::string printed;
  {
    quarn::raw_string_ostream os(printed);
    module->print(os, OpPrintingFlags().printGenericOpForm());
  }
  for (int64_t version : {5, 6}) {
    // Names the version in any failure reported from the loop body, since both passes run the same
    // lines.
    SCOPED_TRACE("bytecode version " + std::to_string(version));
    OwningOpRef<Operation*> read =
        bytecode_test::throughBytecode(module.get(), version, this->ctx());
    ASSERT_TRUE(read);
    // Starts as a null handle and is set by the walk. The module holds one op of this class, so
    // the ASSERT after the walk catches a stream that lost it.
    OpT readOp;
    read->walk([&](OpT found) { readOp = found; });
    ASSERT_TRUE(readOp);
    // The properties are compared as a record, in addition to the text comparison below.
    EXPECT_EQ(readOp.getProperties(), op.getProperties());
    std::string again;
    quarn::raw_string_ostream againOs(again);
    read->print(againOs, OpPrintingFlags().printGenericOpForm());
    EXPECT_EQ(again, printed);
  }
}

TYPED_TEST(ElementwiseEveryOpTest, PropertiesHooks) {
  using OpT = TypeParam;
  using Properties = typename OpT::Properties;
  TavrelContext* ctx = this->ctx();
  // `p` carries its value through the whole test: {2, 1} after the first read, {3, 1} after the
  // second, unchanged by the rejected calls, then {4, 1}. Moving a block changes what the later
  // ones must expect.
  Properties p;
  // The legacy key is read when the new one is absent; the new one wins.
  ASSERT_TRUE(succeeded(OpT::setPropertiesFromAttr(
      p, this->dict({{"operand_segment_sizes", this->i32Array({2, 1})}}), this->emitter())));
  EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  ASSERT_TRUE(succeeded(
      OpT::setPropertiesFromAttr(p,
                                 this->dict({{"operandSegmentSizes", this->i32Array({3, 1})},
                                             {"operand_segment_sizes", this->i32Array({5, 5})}}),
                                 this->emitter())));
  EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 2>{3, 1}));
  EXPECT_TRUE(failed(OpT::setPropertiesFromAttr(p, this->intAttr(1), this->emitter())));
  EXPECT_EQ(this->diags.only(), "expected DictionaryAttr to set properties");
  // Emptied so that the check of `diags` at the end of the test concerns its own message and not
  // this one.
  this->diags.clear();

  // The dictionary form names only the segment sizes, also for {0, 0}.
  Properties zero;
  EXPECT_EQ(OpT::getPropertiesAsAttr(ctx, zero),
            this->dict({{"operandSegmentSizes", this->i32Array({0, 0})}}));

  // Inherent attributes under both names; other names and kinds are ignored.
  EXPECT_EQ(OpT::getInherentAttr(ctx, p, "operand_segment_sizes"),
            std::optional<Attribute>(this->i32Array({3, 1})));
  // Names must match exactly: this one differs in case, the next lacks the final letter. An
  // unknown name gives an empty optional, not a null attribute.
  EXPECT_FALSE(OpT::getInherentAttr(ctx, p, "operandsegmentsizes").has_value());
  EXPECT_FALSE(OpT::getInherentAttr(ctx, p, "operandSegmentSize").has_value());
  // The three calls pass a wrong length, a wrong element type and a null attribute. The setter has
  // no way to report, so the check after them looks for the untouched {3, 1}.
  OpT::setInherentAttr(p, "operandSegmentSizes", this->i32Array({1, 2, 3}));
  OpT::setInherentAttr(p, "operandSegmentSizes", this->i64Array({1, 2}));
  OpT::setInherentAttr(p, "operandSegmentSizes", Attribute());
  EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 2>{3, 1}));
  OpT::setInherentAttr(p, "operand_segment_sizes", this->i32Array({4, 1}));
  EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 2>{4, 1}));
  NamedAttrList attrs;
  // The list already has an entry under the same name. Populating adds another without replacing
  // it, so the size goes from 1 to 2.
  attrs.push_back(this->named("operandSegmentSizes", this->i32Array({9, 9})));
  OpT::populateInherentAttrs(ctx, p, attrs);
  EXPECT_EQ(attrs.size(), 2u);

  // Equal records hash equal; a change of either entry changes the hash.
  Properties same = p, other = p;
  // Gives {4, 2} against the {4, 1} of `p` and `same`.
  other.operandSegmentSizes[1] = 2;
  EXPECT_EQ(OpT::computePropertiesHash(same), OpT::computePropertiesHash(p));
  EXPECT_NE(OpT::computePropertiesHash(other), OpT::computePropertiesHash(p));

  // The parsed property dictionary accepts no key at all.
  EXPECT_TRUE(succeeded(OpT::setPropertiesFromParsedAttr(p, this->dict({}), this->emitter())));
  // Even the op's real property name is refused here. The message names operandSegmentSizes
  // although zeta is written first, which fits a dictionary that keeps its keys sorted.
  EXPECT_TRUE(failed(OpT::setPropertiesFromParsedAttr(
      p, this->dict({{"zeta", this->intAttr(1)}, {"operandSegmentSizes", this->i32Array({1, 1})}}),
      this->emitter())));
  EXPECT_EQ(this->diags.only(),
            "unknown key 'operandSegmentSizes' when parsing properties dictionary");
}

//===----------------------------------------------------------------------===//
// Loops and maps
//===----------------------------------------------------------------------===//

struct LoopsCase {
  // Becomes the suffix of the test name, so it must be unique within the suite and hold characters
  // that gtest accepts.
  const char* name;
  // The init, then the inputs: r<N> a rank-N f32 tensor, z a rank-0 tensor,
  // s an f32 scalar, v a vector<4xf32>, m a rank-2 Stova buffer.
  std::vector<const char*> operands;
  // The rank of the first init when that is a ranked tensor or buffer; 0 when it is a vector or a
  // scalar.
  unsigned loops;
  // Per operand: whether its map is the identity (else it has no results).
  std::vector<bool> identity;
};

class ElementwiseLoopsTest : public ElementwiseNamedTest,
                             public ::testing::WithParamInterface<LoopsCase> {
protected:
  // The one-letter codes are tested first, because everything else is read as r<N>.
  Type typeOf(StringRef code) {
    if (code == "z")
      return tensor({});
    if (code == "s")
      return f32();
    if (code == "v")
      return vector({4});
    if (code == "m")
      return stova({4, 8});
    // The rank is the single digit after the letter: for "r2", '2' - '0' is 2 and the shape is {4,
    // 4}. A code that reaches this line must therefore have a second character, and it must be a
    // digit.
    SmallVector<int64_t> shape(unsigned(code[1] - '0'), 4);
    return tensor(shape);
  }
};

TEST_P(ElementwiseLoopsTest, FollowTheFirstInit) {
  const LoopsCase& c = GetParam();
  SmallVector<Value> inputs;
  // Starts at 1 because entry 0 of the table is the init, which is passed separately as the
  // output.
  for (size_t i = 1; i < c.operands.size(); ++i)
    inputs.push_back(value(typeOf(c.operands[i])));
  // A binary op so that two inputs fit its payload; one input is fine too
  // for the maps, which do not depend on the payload.
  OperationState state(loc(), AddOp::getOperationName());
  // The empty TypeRange asks for no results, so inits of any kind go through the same call. The op
  // is never verified, which leaves the table free to use operand mixes that only the map
  // computation has to handle.
  AddOp::build(builder, state, TypeRange(), inputs, ValueRange(value(typeOf(c.operands[0]))));
  auto op = cast<AddOp>(builder.create(state));
  EXPECT_EQ(op.getIteratorTypesArray(),
            SmallVector<utils::IteratorType>(c.loops, utils::IteratorType::parallel));
  ArrayAttr maps = op.getIndexingMaps();
  ASSERT_EQ(maps.size(), op->getNumOperands());
  // Maps follow operand order while the table lists the init first. For {"r2", "s", "z", "v"}
  // there are four maps: map 0 belongs to "s" and reads identity[1], and map 3 belongs to the init
  // "r2" and reads identity[0].
  for (unsigned i = 0; i < maps.size(); ++i) {
    AffineMap map = cast<AffineMapAttr>(maps[i]).getValue();
    EXPECT_EQ(map.getNumDims(), c.loops) << i;
    EXPECT_EQ(map.getNumSymbols(), 0u) << i;
    // Operand i is input i; the init comes last but is listed first.
    bool identity = i + 1 == maps.size() ? c.identity[0] : c.identity[i + 1];
    // With zero loops the identity map has no results either, so both branches accept () -> ().
    // That is why RankZeroInit can mark its r2 input as identity.
    if (identity)
      EXPECT_EQ(map, AffineMap::getMultiDimIdentityMap(c.loops, ctx())) << i;
    else
      EXPECT_EQ(map.getNumResults(), 0u) << i;
  }
  // Nothing is cached on the op.
  EXPECT_FALSE(op->hasAttr(BrivelDialect::kMemoizedIndexingMapsAttrName));
}

// The expected loop count follows the first code of each case: r2 and m give 2, z gives 0. A
// vector init also gives 0 although its type has a dimension, because it counts as a scalar here.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseLoopsTest,
    ::testing::Values(LoopsCase{"SameRank", {"r2", "r2", "r2"}, 2, {true, true, true}},
                      LoopsCase{"ScalarRankZeroAndVectorInputs",
                                {"r2", "s", "z", "v"},
                                2,
                                {true, false, false, false}},
                      // A lower-rank input gets the full identity: nothing broadcasts.
                      LoopsCase{"LowerRankInput", {"r2", "r1", "r2"}, 2, {true, true, true}},
                      LoopsCase{"RankZeroInit", {"z", "r2", "z"}, 0, {false, true, false}},
                      LoopsCase{"VectorInit", {"v", "v", "v"}, 0, {false, false, false}},
                      LoopsCase{"ScalarInit", {"s", "s", "s"}, 0, {false, false, false}},
                      LoopsCase{"BufferInit", {"m", "m", "s"}, 2, {true, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ElementwiseNamedTest, OnlyTheFirstInitCountsAndAChangeShowsAtOnce) {
  OperationState state(loc(), ExpOp::getOperationName());
  // The operands end up as the input at 0, the rank-2 init at 1 and the rank-3 init at 2.
  Value input = value(tensor({4, 8}));
  ExpOp::build(builder, state, TypeRange(), ValueRange(input),
               ValueRange{value(tensor({4, 8})), value(tensor({2, 2, 2}))});
  auto op = cast<ExpOp>(builder.create(state));
  // 2 is the rank of the init at operand 1; the rank-3 init after it has no say.
  EXPECT_EQ(op.getIteratorTypesArray().size(), 2u);
  ArrayAttr before = op.getIndexingMaps();
  // Operand 1 is the first init. It is replaced behind the op's back, with no rebuild or
  // notification, so a stale cached answer would show up below.
  op->setOperand(1, value(tensor({3, 3, 3})));
  EXPECT_EQ(op.getIteratorTypesArray().size(), 3u);
  // `before` holds maps over two dimensions and the new array has maps over three, so the two
  // attributes differ.
  EXPECT_NE(op.getIndexingMaps(), before);
}

//===----------------------------------------------------------------------===//
// Region builders
//===----------------------------------------------------------------------===//

struct PayloadCase {
  // The full op name with its "brivel." prefix: it is the key into the region builder table, and
  // the test-name function cuts off that prefix by length.
  const char* op;
  std::vector<const char*> args;  // f32, f16, i1, i32, c32 (complex<f32>), v (vector)
  std::vector<std::string> built; // the ops in the block, yield included
  const char* message;            // reported through the emitter, or ""
};

class ElementwisePayloadTest : public ElementwiseNamedTest,
                               public ::testing::WithParamInterface<PayloadCase> {
protected:
  // Loaded for every case of this suite so that the c32 rows can build complex.add and
  // complex.div. The plain fixture leaves the dialect out, which the unloaded-dialect test depends
  // on.
  ElementwisePayloadTest() { ctx()->getOrLoadDialect<complex::ComplexDialect>(); }
  // A code that is not recognized falls through to f32 without complaint, so a misspelt code in
  // the table tests the wrong type instead of failing here.
  Type typeOf(StringRef code) {
    if (code == "f16")
      return f16();
    if (code == "i1")
      return i1();
    if (code == "i32")
      return i32();
    if (code == "c32")
      return complexF32();
    if (code == "v")
      return vector({4});
    return f32();
  }
};

TEST_P(ElementwisePayloadTest, BuildsTheScalarOpOrReports) {
  const PayloadCase& c = GetParam();
  auto* dialect = ctx()->getLoadedDialect<BrivelDialect>();
  ASSERT_TRUE(dialect);
  // The builder is reached by name through the dialect's table. It runs on a bare block with no op
  // around it, so no op builder or verifier filters the argument types.
  auto it = dialect->getRegionBuilderTable().find(c.op);
  ASSERT_NE(it, dialect->getRegionBuilderTable().end());
  Region payload;
  Block& body = payload.emplaceBlock();
  for (const char* arg : c.args)
    body.addArgument(typeOf(arg), loc());
  // A known implicit location: the payload does not take it.
  ImplicitLocOpBuilder b(FileLineColLoc::get(ctx(), "implicit.ir", 3, 4), ctx());
  // `b` was made from a context alone and so has no insertion point. The payload builder has to
  // set one inside `body` to add ops and put the old state back afterwards, which the last check
  // looks at.
  it->second(b, body, {}, emitter());
  // For a rejected payload the expected list is empty: no scalar op, no helper constant and no
  // terminator may stay behind.
  EXPECT_EQ(opNames(body), c.built);
  if (*c.message) {
    EXPECT_EQ(diags.only(), c.message);
  } else {
    EXPECT_TRUE(diags.messages().empty());
    // back() needs a non-empty block, so this stops the test before the two lines below could read
    // a missing op.
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back().getLoc(), Location(UnknownLoc::get(ctx())));
    // The yield carries one value, the result of the scalar payload.
    EXPECT_EQ(body.back().getNumOperands(), 1u);
  }
  // The builder had no insertion point and still has none.
  EXPECT_EQ(b.getInsertionBlock(), nullptr);
}

const std::vector<std::string> kYieldOnly{"brivel.yield"};
// The block expected from a payload made of one scalar op. The reciprocal row is written out
// instead, because a constant precedes its numra.divf.
std::vector<std::string> then(const char* op) {
  return {op, "brivel.yield"};
}

// In each row the last argument stands for the init and the others for the inputs. The rows show
// how the types choose the scalar op: brivel.add becomes numra.ori on i1, numra.addi on i32 and
// complex.add on c32, while brivel.max takes numra.maximumf for f32 and numra.maxsi for i1, i32
// and c32 alike.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwisePayloadTest,
    ::testing::Values(
        // f32
        PayloadCase{"brivel.exp", {"f32", "f32"}, then("math.exp"), ""},
        PayloadCase{"brivel.abs", {"f32", "f32"}, then("math.absf"), ""},
        PayloadCase{"brivel.negf", {"f32", "f32"}, then("numra.negf"), ""},
        PayloadCase{"brivel.square", {"f32", "f32"}, then("numra.mulf"), ""},
        PayloadCase{"brivel.max", {"f32", "f32", "f32"}, then("numra.maximumf"), ""},
        PayloadCase{"brivel.min", {"f32", "f32", "f32"}, then("numra.minimumf"), ""},
        PayloadCase{"brivel.powf", {"f32", "f32", "f32"}, then("math.powf"), ""},
        PayloadCase{"brivel.select", {"i1", "f32", "f32", "f32"}, then("numra.select"), ""},
        // f16
        PayloadCase{"brivel.reciprocal",
                    {"f16", "f16"},
                    {"numra.constant", "numra.divf", "brivel.yield"},
                    ""},
        PayloadCase{"brivel.div", {"f16", "f16", "f16"}, then("numra.divf"), ""},
        // i1
        PayloadCase{"brivel.add", {"i1", "i1", "i1"}, then("numra.ori"), ""},
        PayloadCase{"brivel.mul", {"i1", "i1", "i1"}, then("numra.andi"), ""},
        PayloadCase{"brivel.max", {"i1", "i1", "i1"}, then("numra.maxsi"), ""},
        PayloadCase{"brivel.sub", {"i1", "i1", "i1"}, {}, "unsupported operation: sub with bools"},
        PayloadCase{"brivel.div", {"i1", "i1", "i1"}, {}, "unsupported operation: div with bools"},
        PayloadCase{"brivel.div_unsigned",
                    {"i1", "i1", "i1"},
                    {},
                    "unsupported operation: unsigned div not on uint"},
        // i32
        PayloadCase{"brivel.exp", {"i32", "i32"}, {}, "unsupported non numeric type"},
        PayloadCase{"brivel.sub", {"i32", "i32", "i32"}, then("numra.subi"), ""},
        PayloadCase{"brivel.div", {"i32", "i32", "i32"}, then("numra.divsi"), ""},
        PayloadCase{"brivel.div_unsigned", {"i32", "i32", "i32"}, then("numra.divui"), ""},
        PayloadCase{"brivel.max", {"i32", "i32", "i32"}, then("numra.maxsi"), ""},
        PayloadCase{"brivel.min", {"i32", "i32", "i32"}, then("numra.minsi"), ""},
        // complex
        PayloadCase{"brivel.add", {"c32", "c32", "c32"}, then("complex.add"), ""},
        PayloadCase{"brivel.div", {"c32", "c32", "c32"}, then("complex.div"), ""},
        PayloadCase{"brivel.div_unsigned",
                    {"c32", "c32", "c32"},
                    {},
                    "unsupported operation: unsigned div not on uint"},
        PayloadCase{"brivel.tanh", {"c32", "c32"}, {}, "unsupported non numeric type"},
        // mixed kinds and vectors
        PayloadCase{"brivel.add",
                    {"f32", "i32", "f32"},
                    {},
                    "Cannot build binary Brivel operation: expects allComplex, "
                    "allFloatingPoint, or allInteger, got f32 and i32"},
        PayloadCase{"brivel.exp", {"v", "f32"}, {}, "unsupported non numeric type"},
        // Built whatever the types; the built op's verifier judges them.
        PayloadCase{"brivel.select", {"f32", "f32", "f32", "f32"}, then("numra.select"), ""},
        PayloadCase{"brivel.select", {"i1", "f32", "i32", "f32"}, then("numra.select"), ""},
        PayloadCase{"brivel.powf", {"i32", "i32", "i32"}, then("math.powf"), ""},
        PayloadCase{"brivel.powf", {"c32", "c32", "c32"}, then("math.powf"), ""},
        PayloadCase{"brivel.max", {"c32", "c32", "c32"}, then("numra.maxsi"), ""},
        PayloadCase{"brivel.min", {"c32", "c32", "c32"}, then("numra.minsi"), ""},
        // More arguments than the payload reads: the first ones are used.
        PayloadCase{"brivel.abs", {"f32", "f32", "f32"}, then("math.absf"), ""},
        PayloadCase{"brivel.add", {"i32", "i32", "i32", "f32"}, then("numra.addi"), ""},
        // Fewer: nothing is built.
        PayloadCase{"brivel.abs", {"f32"}, {}, "AbsOp regionBuilder expects 2 args, got 1"}),
    [](const auto& info) {
      // Drops the seven characters of "brivel.", since a test name cannot hold a dot. brivel.add
      // on three c32 arguments becomes add_c32_c32_c32, so two rows with the same op and the same
      // codes would collide.
      std::string name = std::string(info.param.op).substr(7);
      for (const char* arg : info.param.args)
        name += std::string("_") + arg;
      return name;
    });

// The dialect does not load the complex dialect; a complex payload then
// reports instead of building an op nobody registered.
TEST_F(ElementwiseNamedTest, APayloadOpOfAnUnloadedDialectIsReported) {
  // A precondition of the test: with the complex dialect loaded, the payload would be built and
  // nothing reported.
  ASSERT_FALSE(ctx()->getLoadedDialect<complex::ComplexDialect>());
  Region payload;
  Block& body = payload.emplaceBlock();
  // Three arguments are what AddOp's payload expects, so the call gets past the count check and
  // reaches the choice of the complex op.
  for (int i = 0; i < 3; ++i)
    body.addArgument(complexF32(), loc());
  ImplicitLocOpBuilder b(loc(), ctx());
  AddOp::regionBuilder(b, body, {}, emitter());
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(diags.only(), "cannot build 'complex.add' in the payload: its dialect is not loaded");
  // Without an emitter, nothing at all.
  diags.clear();
  // The same block can be used again because the first call left it empty. With a null emitter the
  // caller learns of the failure only from the missing ops.
  AddOp::regionBuilder(b, body, {}, nullptr);
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(diags.messages().empty());
}

TEST_F(ElementwiseNamedTest, BuildingARejectedPayloadLeavesNoTerminatorAndReportsNothing) {
  // exp on i32 is a row of the payload table that ends in an error. Here the same refusal happens
  // while an op is being built, and create still returns the op.
  ExpOp exp = build<ExpOp>(1, tensorOf(i32()), tensorOf(i32()));
  ASSERT_TRUE(exp);
  Block& body = exp->getRegion(0).front();
  // The block and its arguments, one for the input and one for the init, are made before the
  // payload is attempted, so they remain after a refusal.
  EXPECT_EQ(body.getNumArguments(), 2u);
  EXPECT_TRUE(body.empty());
  SubOp sub = build<SubOp>(2, tensorOf(i1()), tensorOf(i1()));
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->getRegion(0).front().empty());
  // Too few operands for the payload: nothing is built, nothing read.
  AddOp add = build<AddOp>(0, f32(), tensorOf(f32()));
  ASSERT_TRUE(add);
  EXPECT_TRUE(add->getRegion(0).front().empty());
  // Has to stand before the verify call below, which is the first step here that is expected to
  // report.
  EXPECT_TRUE(diags.messages().empty());
  // Verification then rejects the ops.
  EXPECT_TRUE(failed(verify(exp)));
  EXPECT_FALSE(diags.messages().empty());
}

//===----------------------------------------------------------------------===//
// Builders and invariants
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseNamedTest, ResultsFollowTheRankedTensorOutputs) {
  Value a = value(tensor({4}));
  // A result is made for an output only if its type is a ranked tensor. Of the four outputs the
  // buffer and the unranked tensor are skipped, leaving two results.
  MulOp op = MulOp::create(builder, loc(), ValueRange{a, a},
                           ValueRange{value(tensor({4})), value(stova({4})),
                                      value(unrankedTensor()), value(tensor({2}))});
  ASSERT_TRUE(op);
  ASSERT_EQ(op->getNumResults(), 2u);
  EXPECT_EQ(op->getResult(0).getType(), tensor({4}));
  // Result 1 belongs to output 3, so a result number cannot be used as an output number once
  // outputs of other kinds are mixed in.
  EXPECT_EQ(op->getResult(1).getType(), tensor({2}));
  // The second entry counts all four outputs, not the two results.
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{2, 4}));
  EXPECT_EQ(op->getOperand(0), a);

  // Given result types are taken as they are, an empty list included.
  MulOp none =
      MulOp::create(builder, loc(), TypeRange(), ValueRange{a, a}, ValueRange(value(tensor({4}))));
  EXPECT_EQ(none->getNumResults(), 0u);
  MulOp other = MulOp::create(builder, loc(), TypeRange(tensor({8})), ValueRange{a, a},
                              ValueRange(value(tensor({4}))));
  EXPECT_EQ(other->getResult(0).getType(), tensor({8}));
}

TEST_F(ElementwiseNamedTest, CollectiveBuilderAddsOnlyWhatItIsGiven) {
  Value a = value(tensor({4})), b = value(tensor({4}));
  NamedAttribute note = named("note", str("kept"));
  AddOp op =
      AddOp::create(builder, loc(), TypeRange(tensor({4})), ValueRange{a, b}, ArrayRef(note));
  ASSERT_TRUE(op);
  EXPECT_EQ(op->getNumOperands(), 2u);
  EXPECT_EQ(op->getAttr("note"), str("kept"));
  // A flat operand list does not tell where the inputs end, so the sizes stay {0, 0} although the
  // op has two operands. Whoever uses this overload has to supply the sizes before the operand
  // groups mean anything.
  EXPECT_EQ(op.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{0, 0}));
  ASSERT_EQ(op->getNumRegions(), 1u);
  // The region exists but has no block. The builders that take inputs and outputs separately also
  // create the block and try to fill it.
  EXPECT_TRUE(op->getRegion(0).empty());
}

TEST_F(ElementwiseNamedTest, ImplicitLocationCreateUsesTheBuildersLocation) {
  Location here = FileLineColLoc::get(ctx(), "here.ir", 7, 1);
  ImplicitLocOpBuilder b(here, builder);
  SelectOp op =
      SelectOp::create(b, ValueRange{value(tensorOf(i1())), value(tensor({4})), value(tensor({4}))},
                       ValueRange(value(tensor({4}))));
  ASSERT_TRUE(op);
  // No location is passed to create, so the op can only have taken it from the builder.
  EXPECT_EQ(op->getLoc(), here);
  EXPECT_EQ(opNames(op->getRegion(0).front()), then("numra.select"));
}

struct InvariantCase {
  const char* name;
  // Result types are given explicitly, so a row can ask for results that would not be derived from
  // its outputs, such as a buffer or an unranked tensor.
  std::vector<const char*> inputs, outputs,
      results;         // t tensor, m stova, k token, s f32, u unranked
  const char* message; // "" when verifyInvariantsImpl passes
};

class ElementwiseInvariantsTest : public ElementwiseNamedTest,
                                  public ::testing::WithParamInterface<InvariantCase> {
protected:
  // "t" has no branch of its own: it and any unlisted code give a tensor of shape {4}.
  Type typeOf(StringRef code) {
    if (code == "m")
      return stova({4});
    if (code == "k")
      return token();
    if (code == "s")
      return f32();
    if (code == "u")
      return unrankedTensor();
    return tensor({4});
  }
  SmallVector<Type> types(const std::vector<const char*>& codes) {
    SmallVector<Type> out;
    for (const char* c : codes)
      out.push_back(typeOf(c));
    return out;
  }
};

TEST_P(ElementwiseInvariantsTest, ReportsTheFirstBadValue) {
  const InvariantCase& c = GetParam();
  SmallVector<Value> inputs, outputs;
  for (Type t : types(c.inputs))
    inputs.push_back(value(t));
  for (Type t : types(c.outputs))
    outputs.push_back(value(t));
  // Uses the overload with explicit result types, which accepts the bad types and leaves them for
  // the invariant check to find.
  ExpOp op = ExpOp::create(builder, loc(), types(c.results), inputs, outputs);
  ASSERT_TRUE(op);
  // Called directly instead of through verify, so that other checks, such as those on the payload
  // region, do not add messages or hide these.
  LogicalResult result = op.verifyInvariantsImpl();
  if (*c.message) {
    EXPECT_TRUE(failed(result));
    EXPECT_EQ(diags.only(), c.message);
  } else {
    EXPECT_TRUE(succeeded(result));
    EXPECT_TRUE(diags.messages().empty());
  }
}

// Operand numbers in the messages run across both groups: in ScalarOutput the one input is operand
// #0, which makes the output #1. Values are checked in the order inputs, outputs, results,
// stopping at the first bad one, so the last case names its token input and not its scalar output.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseInvariantsTest,
    ::testing::Values(
        InvariantCase{"TwoInputsPass", {"t", "t"}, {"t"}, {"t"}, ""},
        InvariantCase{"NothingAtAllPasses", {}, {}, {}, ""},
        InvariantCase{"BufferOutputPasses", {"t"}, {"m"}, {}, ""},
        InvariantCase{"TokenSecondInput",
                      {"t", "k"},
                      {"t"},
                      {"t"},
                      "'brivel.exp' op operand #1 must be variadic of any non-token type, but "
                      "got !tavrel.token"},
        InvariantCase{"ScalarOutput",
                      {"s"},
                      {"s"},
                      {},
                      "'brivel.exp' op operand #1 must be variadic of shaped of any non-token "
                      "type values, but got f32"},
        InvariantCase{"BufferResult",
                      {"t"},
                      {"t"},
                      {"m"},
                      "'brivel.exp' op result #0 must be variadic of ranked tensor of any "
                      "non-token type values, but got stova<4xf32>"},
        InvariantCase{"UnrankedResult",
                      {"t"},
                      {"t"},
                      {"u"},
                      "'brivel.exp' op result #0 must be variadic of ranked tensor of any "
                      "non-token type values, but got tensor<*xf32>"},
        InvariantCase{"OnlyTheInputIsReported",
                      {"k"},
                      {"s"},
                      {},
                      "'brivel.exp' op operand #0 must be variadic of any non-token type, but "
                      "got !tavrel.token"}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Operand groups and adaptors
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseNamedTest, GroupsFollowTheSegmentSizes) {
  Value a = value(tensor({4})), b = value(tensor({4})), c = value(tensor({4}));
  AddOp add = AddOp::create(builder, loc(), ValueRange{a, b}, ValueRange(c));
  // The pair is start and length. With sizes {2, 1} the inputs start at 0 with length 2, and the
  // outputs start where they end, at 2, with length 1.
  EXPECT_EQ(add.getKoltOperandIndexAndLength(0), (std::pair<unsigned, unsigned>{0, 2}));
  EXPECT_EQ(add.getKoltOperandIndexAndLength(1), (std::pair<unsigned, unsigned>{2, 1}));
  EXPECT_EQ(add.getKoltResultIndexAndLength(0), (std::pair<unsigned, unsigned>{0, 1}));
  // The adaptor is made from the op and must give the same groups from the same sizes.
  AddOpAdaptor adaptor(add);
  EXPECT_TRUE(succeeded(adaptor.verify(loc())));
  EXPECT_EQ(adaptor.getKoltOperandIndexAndLength(1), (std::pair<unsigned, unsigned>{2, 1}));

  // Growing the inputs moves the outputs and rewrites the sizes.
  Value m = value(stova({4}));
  ExpOp exp = ExpOp::create(builder, loc(), ValueRange(a), ValueRange(m));
  // The operands go from {a, m} to {a, b, m}: the new value is inserted at the end of the input
  // group, not at the end of the operand list. Without the size update, `b` would be read as the
  // output.
  exp.getInputsMutable().append(ValueRange(b));
  EXPECT_EQ(exp.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  EXPECT_EQ(exp->getOperand(1), b);
  EXPECT_EQ(exp->getOperand(2), m);
  EXPECT_EQ(exp.getKoltOperandIndexAndLength(1), (std::pair<unsigned, unsigned>{2, 1}));
  // The one output is a buffer and yields no result, so the result group is empty.
  EXPECT_EQ(exp.getKoltResultIndexAndLength(0), (std::pair<unsigned, unsigned>{0, 0}));
  EXPECT_EQ(exp.getOutputsMutable().size(), 1u);

  // No inputs: an empty group at 0.
  ExpOp noInputs = ExpOp::create(builder, loc(), ValueRange(), ValueRange(m));
  // The sizes are {0, 1}: the output then starts at operand 0 as well, and the length alone tells
  // the two groups apart.
  EXPECT_EQ(noInputs.getKoltOperandIndexAndLength(0), (std::pair<unsigned, unsigned>{0, 0}));
  EXPECT_EQ(noInputs.getOutputs().size(), 1u);
  EXPECT_TRUE(succeeded(ExpOpAdaptor(noInputs).verify(loc())));
}

} // namespace
} // namespace kolt_test
