// The op-based recognizers over the attribute-described "stest.structured"
// op: contraction and convolution matching (with the reason of a
// mismatch), the dimensions they infer, the two interface verifiers, the
// payload matcher's explanations, and the fill, copy, broadcast, transpose
// and elementwise recognizers.

#include "structured_test_support.h"

#include "interfaces/CoreOpNames.h"

#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

#include "tavrel/dialects/complex/ComplexDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/tools/BrivelTestRemarks.h"

#include <optional>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace structured_test;
using brivel::detail::MatchContractionResult;
using brivel::detail::MatchConvolutionResult;

namespace recognizer_test {

/// Reads loops, maps and inits from attributes, like "stest.structured".
template <typename ConcreteOp> struct AttributeDescribedOp {
  // The inits are the last num_inits operands: with three operands and num_inits = 1 the range
  // starts at 2 and has length 1. A missing attribute counts as zero. The clamp keeps the
  // subtraction below from wrapping around when the attribute asks for more operands than there
  // are, and a negative number, huge once cast to unsigned, is cut to all operands.
  static MutableOperandRange inits(Operation* op) {
    auto attr = op->getAttrOfType<IntegerAttr>("num_inits");
    unsigned n = std::min(attr ? unsigned(attr.getInt()) : 0u, op->getNumOperands());
    return MutableOperandRange(op, op->getNumOperands() - n, n);
  }
  static ArrayAttr maps(Operation* op) { return op->getAttrOfType<ArrayAttr>("maps"); }
  // Entries that are no string or name no iterator kind are skipped, so the list can be shorter
  // than the attribute. A missing attribute gives an empty list. Loop numbers match attribute
  // positions only when each entry is valid.
  static SmallVector<utils::IteratorType> iterators(Operation* op) {
    SmallVector<utils::IteratorType> result;
    if (auto list = op->getAttrOfType<ArrayAttr>("iterators"))
      for (Attribute entry : list)
        if (auto name = dyn_cast<StringAttr>(entry))
          if (auto kind = utils::symbolizeIteratorType(name.getValue()))
            result.push_back(*kind);
    return result;
  }
};

// The shared base of both test ops, with the kind interface as the one parameter that differs. The
// other interfaces get their answers from the methods that the macro below puts into each class.
template <typename ConcreteOp, template <typename> class KindTrait>
using KindTestOpBase =
    Op<ConcreteOp, OpTrait::OneRegion, OpTrait::VariadicResults, OpTrait::ZeroSuccessors,
       OpTrait::VariadicOperands, OpTrait::SingleBlockImplicitTerminator<YieldOp>::Impl,
       DestinationStyleOpInterface::Trait, IndexingMapOpInterface::Trait, BrivelOp::Trait,
       KindTrait>;

// Each method reads the attributes anew through AttributeDescribedOp, so the classes hold no state
// and a changed attribute is seen by the next query. The region builder adds nothing, since these
// tests write the payload out in the IR text.
#define RECOGNIZER_TEST_OP(Class, Name, KindTrait)                                                 \
  class Class : public KindTestOpBase<Class, KindTrait> {                                          \
  public:                                                                                          \
    using Op::Op;                                                                                  \
    static constexpr StringRef getOperationName() { return Name; }                                 \
    MutableOperandRange getDpsInitsMutable() {                                                     \
      return AttributeDescribedOp<Class>::inits(getOperation());                                   \
    }                                                                                              \
    ArrayAttr getIndexingMaps() { return AttributeDescribedOp<Class>::maps(getOperation()); }      \
    SmallVector<utils::IteratorType> getIteratorTypesArray() {                                     \
      return AttributeDescribedOp<Class>::iterators(getOperation());                               \
    }                                                                                              \
    static void regionBuilder(ImplicitLocOpBuilder&, Block&, ArrayRef<NamedAttribute>,             \
                              function_ref<InFlightDiagnostic()>) {}                               \
  };

/// "rtest.contraction" carries ContractionOpInterface, "rtest.convolution"
/// ConvolutionOpInterface; both are otherwise "stest.structured".
RECOGNIZER_TEST_OP(ContractionTestOp, "rtest.contraction", ContractionOpInterface::Trait)
RECOGNIZER_TEST_OP(ConvolutionTestOp, "rtest.convolution", ConvolutionOpInterface::Trait)
#undef RECOGNIZER_TEST_OP

class RecognizerTestDialect : public Dialect {
public:
  // Loading the dialect registers both ops, which has to happen before any text naming them is
  // parsed. The namespace must stay equal to the prefix of the two op names.
  explicit RecognizerTestDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<RecognizerTestDialect>()) {
    addOperations<ContractionTestOp, ConvolutionTestOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "rtest"; }
};

} // namespace recognizer_test

namespace {

/// One "stest.structured" op inside a function whose arguments are its
/// operands, in order (%o0, %o1, ...). `iterators` spells one letter per
/// loop: p(arallel) or r(eduction). The op has no results: the
/// recognizers never look at them.
struct OpSpec {
  // One type per operand, inputs first and inits last, matching the way num_inits counts from the
  // end.
  std::vector<std::string> operandTypes;
  unsigned numInits = 1;
  // Any letter other than r is rendered as parallel, so a typing error here gives a parallel loop
  // and no complaint.
  std::string iterators;
  // The bare map text, to which render adds the affine_map wrapper. Normally there is one per
  // operand, in operand order, but nothing here enforces it, and the missing-map case relies on
  // that.
  std::vector<std::string> maps;
  // The text of the whole block, with its ^bb0 header and its terminator.
  std::string body;
  // Placed directly after the num_inits value, so text that is not empty has to begin with a
  // comma.
  std::string extraAttrs;
};

/// `prelude` holds ops placed before it (values the payload may use).
std::string render(const OpSpec& shape, const std::string& prelude = "",
                   const std::string& opName = "stest.structured") {
  // Three lists are built in step. Operand types A and B give the arguments "%o0: A, %o1: B", the
  // operands "%o0, %o1" and the types "A, B". The test on i leaves out the comma before the first
  // entry.
  std::string args, operands, types;
  for (size_t i = 0; i < shape.operandTypes.size(); ++i) {
    std::string name = "%o" + std::to_string(i);
    args += (i ? ", " : "") + name + ": " + shape.operandTypes[i];
    operands += (i ? ", " : "") + name;
    types += (i ? ", " : "") + shape.operandTypes[i];
  }
  std::string iterators;
  // The std::string around the separator is needed: both parts are string literals here, and two
  // pointers cannot be added.
  for (size_t i = 0; i < shape.iterators.size(); ++i)
    iterators +=
        std::string(i ? ", " : "") + (shape.iterators[i] == 'r' ? "\"reduction\"" : "\"parallel\"");
  std::string maps;
  for (size_t i = 0; i < shape.maps.size(); ++i)
    maps += (i ? ", " : "") + ("affine_map<" + shape.maps[i] + ">");
  // The op is written in the quoted generic form, which lets a case set any attribute and any
  // operand list, even ones that do not fit together. The prelude comes before the op in the same
  // function, so its values are defined where the payload uses them.
  return "func.func @f(" + args + ") {\n" + prelude + "  \"" + opName + "\"(" + operands +
         ") ({\n" + shape.body + "\n  }) {iterators = [" + iterators + "], maps = [" + maps +
         "], num_inits = " + std::to_string(shape.numInits) + shape.extraAttrs + "} : (" + types +
         ") -> ()\n  func.return\n}\n";
}

// Adds to the shared fixture the dialects and the parse step that the op-based tests need. Tests
// that want verification, or an op other than "stest.structured", call parse and render
// themselves.
class RecognizerOpsTest : public StructuredTest {
public:
  // The dialects must be in the context before a case is parsed: the fill test uses
  // complex.constant, and the carrier tests use the two "rtest" ops.
  RecognizerOpsTest() {
    ctx()->getOrLoadDialect<complex::ComplexDialect>();
    ctx()->getOrLoadDialect<recognizer_test::RecognizerTestDialect>();
  }

  /// Parsed without verification: several cases are ops verification
  /// rejects, and the recognizers must still answer.
  BrivelOp parseOp(const OpSpec& shape, const std::string& prelude = "") {
    // Gives a null op when the text does not parse, so callers check the result before use and
    // print the captured diagnostics. The name looked up below is the default op name of render,
    // so the two have to change together.
    if (!parse(render(shape, prelude), /*verify=*/false))
      return BrivelOp();
    return dyn_cast<BrivelOp>(firstNamed("stest.structured"));
  }
};

// Lhs, rhs and output of a 4x8 by 8x16 product. With the maps below, d0 runs to 4, d1 to 16 and d2
// to 8, and each map agrees with its type.
const char* kMatmulTypes[] = {"tensor<4x8xf32>", "tensor<8x16xf32>", "tensor<4x16xf32>"};
// d2 is in both inputs and not in the output, which is why the cases pair these maps with the
// iterators "ppr".
const std::vector<std::string> kMatmulMaps = {
    "(d0, d1, d2) -> (d0, d2)", "(d0, d1, d2) -> (d2, d1)", "(d0, d1, d2) -> (d0, d1)"};

// The types argument is the full argument list with names, as in "%x: f32, %y: f32, %z: f32", and
// ops has to end in the yield.
std::string payload3(const std::string& types, const std::string& ops) {
  return "  ^bb0(" + types + "):\n" + ops;
}

// Computes z + x * y. The first two arguments are the elements of the inputs, and %z, block
// argument 2, is the init element that carries the running sum.
const std::string kMulAdd =
    payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                          "    %s = numra.addf %z, %m : f32\n"
                                          "    brivel.yield %s : f32");

// A valid matmul in all but the body, so the body alone decides what a recognizer answers. The
// operands are f32 tensors, so the body should take three f32 arguments.
OpSpec matmulWithBody(const std::string& body) {
  return OpSpec{
      {kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[2]}, 1, "ppr", kMatmulMaps, body, ""};
}

//===----------------------------------------------------------------------===//
// Contractions
//===----------------------------------------------------------------------===//

struct ContractionCase {
  const char* name;
  OpSpec shape;
  // Also gives the expected yes or no of isaContractionOpInterface, which should be true for
  // Success and for no other value.
  MatchContractionResult expected;
};

TEST_F(RecognizerOpsTest, ContractionMatching) {
  // Swapping the operands of either the multiplication or the addition still matches, an extension
  // between argument and multiply is ignored, and and/or on i1 counts as multiply/add. With two
  // inits, three operands leave a single input, hence the count error. The four-input case also
  // has a body that only yields, yet it reports the operand counts, so those are checked ahead of
  // the body.
  const ContractionCase cases[] = {
      {"matmul", matmulWithBody(kMulAdd), MatchContractionResult::Success},
      {"extension of an operand is looked through",
       OpSpec{{"tensor<4x8xf16>", kMatmulTypes[1], kMatmulTypes[2]},
              1,
              "ppr",
              kMatmulMaps,
              payload3("%x: f16, %y: f32, %z: f32", "    %e = numra.extf %x : f16 to f32\n"
                                                    "    %m = numra.mulf %e, %y : f32\n"
                                                    "    %s = numra.addf %z, %m : f32\n"
                                                    "    brivel.yield %s : f32"),
              ""},
       MatchContractionResult::Success},
      {"multiply with swapped operands",
       matmulWithBody(payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %y, %x : f32\n"
                                                            "    %s = numra.addf %m, %z : f32\n"
                                                            "    brivel.yield %s : f32")),
       MatchContractionResult::Success},
      {"boolean contraction",
       OpSpec{{"tensor<4x8xi1>", "tensor<8x16xi1>", "tensor<4x16xi1>"},
              1,
              "ppr",
              kMatmulMaps,
              payload3("%x: i1, %y: i1, %z: i1", "    %m = numra.andi %x, %y : i1\n"
                                                 "    %s = numra.ori %z, %m : i1\n"
                                                 "    brivel.yield %s : i1"),
              ""},
       MatchContractionResult::Success},
      {"reduction over block argument 0",
       matmulWithBody(payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                                            "    %s = numra.addf %x, %m : f32\n"
                                                            "    brivel.yield %s : f32")),
       MatchContractionResult::NoAddMulBody},
      {"subtraction over multiplication",
       matmulWithBody(payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                                            "    %s = numra.subf %z, %m : f32\n"
                                                            "    brivel.yield %s : f32")),
       MatchContractionResult::NoAddMulBody},
      {"only parallel loops",
       OpSpec{{kMatmulTypes[0], kMatmulTypes[0], kMatmulTypes[0]},
              1,
              "pp",
              {"(d0, d1) -> (d0, d1)", "(d0, d1) -> (d0, d1)", "(d0, d1) -> (d0, d1)"},
              kMulAdd,
              ""},
       MatchContractionResult::NoReductionLoop},
      {"a sum among the map results",
       OpSpec{{kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[2]},
              1,
              "ppr",
              {"(d0, d1, d2) -> (d0 + d1, d2)", "(d0, d1, d2) -> (d2, d1)",
               "(d0, d1, d2) -> (d0, d1)"},
              kMulAdd,
              ""},
       MatchContractionResult::MapsNotProjectedPermutations},
      {"a missing map",
       OpSpec{{kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[2]},
              1,
              "ppr",
              {"(d0, d1, d2) -> (d0, d2)", "(d0, d1, d2) -> (d2, d1)"},
              kMulAdd,
              ""},
       MatchContractionResult::MapsNotProjectedPermutations},
      {"four inputs, as in a quantized matmul",
       OpSpec{{kMatmulTypes[0], kMatmulTypes[1], "i32", "i32", kMatmulTypes[2]},
              1,
              "ppr",
              {kMatmulMaps[0], kMatmulMaps[1], "(d0, d1, d2) -> ()", "(d0, d1, d2) -> ()",
               kMatmulMaps[2]},
              payload3("%x: f32, %y: f32, %p: i32, %q: i32, %z: f32", "    brivel.yield %z : f32"),
              ""},
       MatchContractionResult::WrongOperandCounts},
      {"two inits",
       OpSpec{
           {kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[2]}, 2, "ppr", kMatmulMaps, kMulAdd, ""},
       MatchContractionResult::WrongOperandCounts},
  };
  for (const ContractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    EXPECT_EQ(brivel::detail::isContractionInterfaceImpl(op), c.expected)
        << brivel::detail::getMatchContractionMessage(
               brivel::detail::isContractionInterfaceImpl(op));
    // These ops do not carry the contraction interface, so the yes or no answer has to follow from
    // the structural match. ContractionInterfaceOnACarrier covers ops that do carry it.
    EXPECT_EQ(isaContractionOpInterface(op), c.expected == MatchContractionResult::Success);
  }
}

TEST_F(RecognizerOpsTest, ContractionMatchingWithoutPayloadBlock) {
  OpSpec shape = matmulWithBody(kMulAdd);
  BrivelOp op = parseOp(shape);
  ASSERT_TRUE(op);
  // Leaves a region without any block, a state the parsed text does not produce. Operand counts,
  // loops and maps are still those of a matmul, so the match gets as far as the body and must
  // report it as unsuitable instead of reading a first block that is gone. The other recognizers
  // have to answer no in the same way.
  op->getRegion(0).front().erase();
  EXPECT_EQ(brivel::detail::isContractionInterfaceImpl(op), MatchContractionResult::NoAddMulBody);
  EXPECT_FALSE(isaCopyOpInterface(op));
  EXPECT_FALSE(isaFillOpInterface(op));
  EXPECT_FALSE(isaElemwiseSingleBinaryOpInterface(op, true));
}

TEST_F(RecognizerOpsTest, ContractionMatchingFillsTheRecord) {
  // A batch matmul of two 4x8 by 8x16 products. Every role gets exactly one loop, so a mix-up
  // between two lists would show.
  BrivelOp op =
      parseOp(OpSpec{{"tensor<2x4x8xf32>", "tensor<2x8x16xf32>", "tensor<2x4x16xf32>"},
                     1,
                     "pppr",
                     {"(d0, d1, d2, d3) -> (d0, d1, d3)", "(d0, d1, d2, d3) -> (d0, d3, d2)",
                      "(d0, d1, d2, d3) -> (d0, d1, d2)"},
                     kMulAdd,
                     ""});
  ASSERT_TRUE(op);
  ContractionDimensions dims;
  // Were the match to append, k would come out as {42, 3} below.
  dims.k.push_back(42); // stale content must go
  ASSERT_EQ(brivel::detail::isContractionInterfaceImpl(op, &dims), MatchContractionResult::Success);
  EXPECT_EQ(dims.batch, (SmallVector<unsigned, 2>{0}));
  EXPECT_EQ(dims.m, (SmallVector<unsigned, 2>{1}));
  EXPECT_EQ(dims.n, (SmallVector<unsigned, 2>{2}));
  EXPECT_EQ(dims.k, (SmallVector<unsigned, 2>{3}));
}

TEST_F(RecognizerOpsTest, InferContractionDimsOfOps) {
  // No reduction loop, so no contraction, but the roles are still given.
  BrivelOp parallelOnly = parseOp(OpSpec{{"tensor<4xf32>", "tensor<4xf32>", "tensor<4xf32>"},
                                         1,
                                         "p",
                                         {"(d0) -> (d0)", "(d0) -> (d0)", "(d0) -> (d0)"},
                                         kMulAdd,
                                         ""});
  ASSERT_TRUE(parallelOnly);
  // The one loop d0 is read by both inputs and written by the output, which makes it batch.
  // Inferring roles and matching are separate questions: isContractionInterfaceImpl would ask for
  // a reduction loop, and this call does not.
  FailureOr<ContractionDimensions> dims = inferContractionDims(parallelOnly);
  ASSERT_TRUE(succeeded(dims));
  EXPECT_EQ(dims->batch, (SmallVector<unsigned, 2>{0}));
  EXPECT_TRUE(dims->k.empty());

  // Maps over other loops than the op's: no answer instead of a read past
  // the iterator list.
  BrivelOp wideMaps = parseOp(OpSpec{
      {kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[2]}, 1, "pr", kMatmulMaps, kMulAdd, ""});
  ASSERT_TRUE(wideMaps);
  // The maps run over three loops and the op has two iterators, so looking up d2 would be index 2
  // in a list of length 2.
  EXPECT_TRUE(failed(inferContractionDims(wideMaps)));

  // Four maps, where the roles are defined for exactly lhs, rhs and output. The body still takes
  // three arguments for four operands, which parsing without verification lets through and which
  // does not matter here, since the failure is expected from the maps.
  BrivelOp threeInputs =
      parseOp(OpSpec{{kMatmulTypes[0], kMatmulTypes[1], kMatmulTypes[1], kMatmulTypes[2]},
                     1,
                     "ppr",
                     {kMatmulMaps[0], kMatmulMaps[1], kMatmulMaps[1], kMatmulMaps[2]},
                     kMulAdd,
                     ""});
  ASSERT_TRUE(threeInputs);
  EXPECT_TRUE(failed(inferContractionDims(threeInputs)));
}

struct BodyCase {
  const char* name;
  std::string body;
  const char* explanation; // empty: accepted
};

TEST_F(RecognizerOpsTest, ContractionBodyExplanations) {
  // The cases fail at successive stages: the yielded value must come from a binary op, that op
  // must take argument 2, its other operand must come from a binary op as well, the two kinds must
  // be an accepted pair, and the elementwise op must read the two input arguments. In the last
  // case x * x reads argument 0 twice and never argument 1.
  const BodyCase cases[] = {
      {"accepted", kMulAdd, ""},
      {"yield of a block argument",
       payload3("%x: f32, %y: f32, %z: f32", "    brivel.yield %z : f32"),
       "expected reduction op to be binary"},
      {"reduction without block argument 2",
       payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                             "    %s = numra.addf %m, %m : f32\n"
                                             "    brivel.yield %s : f32"),
       "expected reduction to take block argument #2 as one of the operands (modulo unary "
       "casts)"},
      {"accumulating a block argument directly",
       payload3("%x: f32, %y: f32, %z: f32", "    %s = numra.addf %z, %x : f32\n"
                                             "    brivel.yield %s : f32"),
       "expected elementwise op to be binary"},
      {"wrong pair of kinds",
       payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                             "    %s = numra.subf %z, %m : f32\n"
                                             "    brivel.yield %s : f32"),
       "expected reduction/elementwise op kind not satisfied"},
      {"square of one input",
       payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %x : f32\n"
                                             "    %s = numra.addf %z, %m : f32\n"
                                             "    brivel.yield %s : f32"),
       "expected elementwise op to apply to block arguments (modulo unary casts)"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(matmulWithBody(c.body));
    ASSERT_TRUE(op) << captured().str();
    std::string explanation;
    quarn::raw_string_ostream os(explanation);
    // Accepts one pair only, mulf below addf. The matcher passes the elementwise op first and the
    // reduction second, and a swapped order would turn down the valid body.
    auto anyPair = [](Operation* elementwise, Operation* reduction) {
      return isa<numra::MulFOp>(elementwise) && isa<numra::AddFOp>(reduction);
    };
    bool accepted = brivel::detail::isContractionBody(*op.getBlock(), anyPair, os);
    // The stream may hold text back, so it is flushed before the string is compared.
    os.flush();
    // Result and text have to agree: an accepted body leaves the explanation empty, and a refused
    // one says why.
    EXPECT_EQ(accepted, std::string(c.explanation).empty());
    EXPECT_EQ(explanation, c.explanation);
  }

  // Argument count and terminator are checked before anything else.
  BrivelOp twoArgs = parseOp(OpSpec{{"tensor<4xf32>", "tensor<4xf32>"},
                                    1,
                                    "p",
                                    {"(d0) -> (d0)", "(d0) -> (d0)"},
                                    "  ^bb0(%x: f32, %z: f32):\n    brivel.yield %x : f32",
                                    ""});
  ASSERT_TRUE(twoArgs);
  std::string explanation;
  quarn::raw_string_ostream os(explanation);
  // The predicate says yes to everything, so the refusal can only come from the shape of the
  // block, which has two arguments.
  EXPECT_FALSE(brivel::detail::isContractionBody(
      *twoArgs.getBlock(), [](Operation*, Operation*) { return true; }, os));
  os.flush();
  EXPECT_EQ(explanation, "expected block with 3 arguments");
}

TEST_F(RecognizerOpsTest, VerifyContractionInterfaceReportsThePlainMessage) {
  BrivelOp op = parseOp(
      matmulWithBody(payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                                           "    %s = numra.subf %z, %m : f32\n"
                                                           "    brivel.yield %s : f32")));
  ASSERT_TRUE(op);
  // Removes what parsing may have reported, so that the list compared below holds the verifier's
  // errors alone.
  clearDiagnostics();
  EXPECT_TRUE(failed(brivel::detail::verifyContractionInterface(op)));
  // For this same body isContractionBody explains that the op kinds are not satisfied. The
  // verifier reports the message of the match result instead, and reports it once.
  EXPECT_EQ(errors(), (std::vector<std::string>{"expected add/mul op in the body"}));

  BrivelOp good = parseOp(matmulWithBody(kMulAdd));
  ASSERT_TRUE(good);
  clearDiagnostics();
  // An accepted op has to pass silently: success together with an emitted error would be wrong
  // too.
  EXPECT_TRUE(succeeded(brivel::detail::verifyContractionInterface(good)));
  EXPECT_TRUE(errors().empty());
}

//===----------------------------------------------------------------------===//
// Convolutions
//===----------------------------------------------------------------------===//

const std::string kConvBody = kMulAdd;

OpSpec convolution(const std::string& iterators, std::vector<std::string> maps,
                   const std::string& extraAttrs = "") {
  // One operand per map, the last of them the init. All types are one-dimensional whatever the
  // rank of the map, which works because these specs are parsed without verification. Everything
  // that needs maps.size() is computed before the move in the return statement.
  std::vector<std::string> types(maps.size(), "tensor<?xf32>");
  std::string args;
  for (size_t i = 0; i < maps.size(); ++i)
    args += (i ? ", %a" : "%a") + std::to_string(i) + ": f32";
  // Three maps give the arguments %a0, %a1 and %a2 and a yield of %a2. The body does no
  // arithmetic, and the cases below still match, because the convolution match does not look at
  // the payload. The list of maps must not be empty, or the subtraction would wrap around.
  std::string body =
      "  ^bb0(" + args + "):\n    brivel.yield %a" + std::to_string(maps.size() - 1) + " : f32";
  return OpSpec{types, 1, iterators, std::move(maps), body, extraAttrs};
}

// Image, filter and output maps. The output uses d0 to d3 and leaves out d4 to d6, so the fitting
// iterators are "pppprrr".
const std::vector<std::string> kConv2DMaps = {
    "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4, d2 * 2 + d5, d6)",
    "(d0, d1, d2, d3, d4, d5, d6) -> (d4, d5, d6, d3)",
    "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1, d2, d3)"};

struct ConvolutionMatchCase {
  const char* name;
  OpSpec shape;
  // Whether a match without any sum in the image map is acceptable. The two matmul cases have the
  // same op and differ in this flag alone: false gives EmptyConvolvedDims, true gives Success.
  bool allowEmptyConvolvedDims;
  MatchConvolutionResult expected;
};

TEST_F(RecognizerOpsTest, ConvolutionMatching) {
  // The one-dimensional base is (d0 + d1), (d1), (d0) with iterators "pr": d0 is in the output and
  // must be parallel, d1 is not and must be a reduction. The cases named after a wrong iterator
  // kind flip one letter of it. With "prr" there is a third loop d2, and it is unexpected when it
  // occurs in the filter map alone, in no map, or lies beyond the two loops that the maps cover.
  const ConvolutionMatchCase cases[] = {
      {"strided 2-d", convolution("pppprrr", kConv2DMaps), false, MatchConvolutionResult::Success},
      {"depthwise",
       convolution("pppr", {"(d0, d1, d2, d3) -> (d0, d1 + d3, d2)", "(d0, d1, d2, d3) -> (d3, d2)",
                            "(d0, d1, d2, d3) -> (d0, d1, d2)"}),
       false, MatchConvolutionResult::Success},
      {"matmul maps", convolution("ppr", kMatmulMaps), false,
       MatchConvolutionResult::EmptyConvolvedDims},
      {"matmul maps allowed", convolution("ppr", kMatmulMaps), true,
       MatchConvolutionResult::Success},
      {"constant in the image map",
       convolution("pr", {"(d0, d1) -> (d0 + d1, 0)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}),
       false, MatchConvolutionResult::UnexpectedInputMap},
      {"floor division in the image map",
       convolution("pr",
                   {"(d0, d1) -> (d0 floordiv 2 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}),
       false, MatchConvolutionResult::UnexpectedInputMap},
      {"loop used twice in the image map",
       convolution("pr", {"(d0, d1) -> (d0 + d1, d0)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}),
       false, MatchConvolutionResult::UnexpectedInputMap},
      {"sum in the filter map",
       convolution("prr", {"(d0, d1, d2) -> (d0 + d1)", "(d0, d1, d2) -> (d1 + d2)",
                           "(d0, d1, d2) -> (d0)"}),
       false, MatchConvolutionResult::MapsNotProjectedPermutations},
      {"window loop that is parallel",
       convolution("pp", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}), false,
       MatchConvolutionResult::NonOutputLoopNotReduction},
      {"output loop that is a reduction",
       convolution("rr", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}), false,
       MatchConvolutionResult::OutputLoopNotParallel},
      {"loop only in the filter map",
       convolution("prr", {"(d0, d1, d2) -> (d0 + d1)", "(d0, d1, d2) -> (d1, d2)",
                           "(d0, d1, d2) -> (d0)"}),
       false, MatchConvolutionResult::UnexpectedLoopDim},
      {"loop in no map",
       convolution("prr",
                   {"(d0, d1, d2) -> (d0 + d1)", "(d0, d1, d2) -> (d1)", "(d0, d1, d2) -> (d0)"}),
       false, MatchConvolutionResult::UnexpectedLoopDim},
      {"maps over fewer loops than the op has",
       convolution("prr", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}), false,
       MatchConvolutionResult::UnexpectedLoopDim},
      {"one input",
       OpSpec{{"tensor<?xf32>", "tensor<?xf32>"},
              1,
              "p",
              {"(d0) -> (d0)", "(d0) -> (d0)"},
              "  ^bb0(%x: f32, %z: f32):\n    brivel.yield %x : f32",
              ""},
       false, MatchConvolutionResult::WrongOperandCounts},
  };
  for (const ConvolutionMatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    // No record is passed, because the result alone is checked. ConvolutionMatchingFillsTheRecord
    // covers the record.
    MatchConvolutionResult result =
        brivel::detail::isConvolutionInterfaceImpl(op, nullptr, c.allowEmptyConvolvedDims);
    EXPECT_EQ(result, c.expected) << brivel::detail::getMatchConvolutionMessage(result);
    EXPECT_EQ(isaConvolutionOpInterface(op, c.allowEmptyConvolvedDims),
              c.expected == MatchConvolutionResult::Success);
  }
}

TEST_F(RecognizerOpsTest, QuantizedConvolutionMatchesButHasNoRoles) {
  std::vector<std::string> maps = kConv2DMaps;
  // Inserted at position 2, between filter and output, so that the output map stays last, where
  // the init's map belongs.
  maps.insert(maps.begin() + 2,
              {"(d0, d1, d2, d3, d4, d5, d6) -> ()", "(d0, d1, d2, d3, d4, d5, d6) -> ()"});
  BrivelOp op = parseOp(convolution("pppprrr", maps));
  ASSERT_TRUE(op);
  // Convolutions accept four inputs here, unlike contractions, which report WrongOperandCounts for
  // the same arrangement. The roles are defined for three maps, though, so the inference has no
  // answer for these five.
  EXPECT_TRUE(isaConvolutionOpInterface(op));
  EXPECT_TRUE(failed(inferConvolutionDims(op)));
}

struct ConvolutionDimsCase {
  const char* name;
  OpSpec shape;
  // An empty list can stand for failure because a successful inference has at least one spatial
  // loop and so at least one stride: maps without a sum make it fail.
  std::vector<int64_t> strides, dilations; // empty: inference fails
};

TEST_F(RecognizerOpsTest, ConvolutionStridesAndDilations) {
  const ConvolutionDimsCase cases[] = {
      {"from the coefficients", convolution("pppprrr", kConv2DMaps), {2, 2}, {1, 1}},
      // A generic op has no strides or dilations properties: a discardable
      // attribute of that name never replaces the coefficients its maps use.
      {"splat strides attribute",
       convolution("pppprrr", kConv2DMaps, ", strides = dense<3> : tensor<2xi64>"),
       {2, 2},
       {1, 1}},
      {"both attributes",
       convolution("pppprrr", kConv2DMaps,
                   ", strides = dense<[4, 5]> : tensor<2xi64>, dilations = dense<[6, 7]> : "
                   "tensor<2xi64>"),
       {2, 2},
       {1, 1}},
      {"attribute of another length",
       convolution("pppprrr", kConv2DMaps, ", strides = dense<1> : tensor<3xi64>"),
       {2, 2},
       {1, 1}},
      {"attribute of another kind",
       convolution("pppprrr", kConv2DMaps, ", strides = [3, 3]"),
       {2, 2},
       {1, 1}},
      {"symbol coefficient",
       convolution("pr",
                   {"(d0, d1)[s0] -> (d0 * s0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}),
       {},
       {}},
      {"symbol coefficient with a strides attribute",
       convolution("pr", {"(d0, d1)[s0] -> (d0 * s0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"},
                   ", strides = dense<2> : tensor<1xi64>"),
       {},
       {}},
  };
  for (const ConvolutionDimsCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    FailureOr<ConvolutionDimensions> dims = inferConvolutionDims(op);
    // ASSERT, since the comparisons after it read through dims and need a value there.
    ASSERT_EQ(succeeded(dims), !c.strides.empty());
    if (c.strides.empty())
      continue;
    EXPECT_EQ(std::vector<int64_t>(dims->strides.begin(), dims->strides.end()), c.strides);
    EXPECT_EQ(std::vector<int64_t>(dims->dilations.begin(), dims->dilations.end()), c.dilations);
  }
}

TEST_F(RecognizerOpsTest, ConvolutionMatchingFillsTheRecord) {
  BrivelOp op = parseOp(convolution("pppprrr", kConv2DMaps));
  ASSERT_TRUE(op);
  ConvolutionDimensions dims;
  // The record is passed by pointer and the last argument keeps an image map without sums from
  // matching. Success therefore means that there is at least one convolved loop.
  ASSERT_EQ(brivel::detail::isConvolutionInterfaceImpl(op, &dims, false),
            MatchConvolutionResult::Success);
  EXPECT_EQ(dims.batch, (SmallVector<unsigned, 2>{0}));
  EXPECT_EQ(dims.outputSpatial, (SmallVector<unsigned, 2>{1, 2}));
  EXPECT_EQ(dims.outputChannel, (SmallVector<unsigned, 2>{3}));
  EXPECT_EQ(dims.filterWindow, (SmallVector<unsigned, 2>{4, 5}));
  EXPECT_EQ(dims.inputChannel, (SmallVector<unsigned, 2>{6}));
  EXPECT_TRUE(dims.depth.empty());

  // The match succeeds on a symbol coefficient; the record is left empty.
  BrivelOp symbolic = parseOp(convolution(
      "pr", {"(d0, d1)[s0] -> (d0 * s0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}));
  ASSERT_TRUE(symbolic);
  ConvolutionDimensions stale;
  // Loop 9 does not exist in this op. If it survived, a caller could take it for an inferred role,
  // because the match itself reports success.
  stale.batch.push_back(9);
  ASSERT_EQ(brivel::detail::isConvolutionInterfaceImpl(symbolic, &stale, false),
            MatchConvolutionResult::Success);
  EXPECT_TRUE(stale.batch.empty());
  EXPECT_TRUE(stale.outputSpatial.empty());
}

TEST_F(RecognizerOpsTest, VerifyConvolutionInterface) {
  // d1 is missing from the output map, and as a window loop it would have to be a reduction, but
  // "pp" makes it parallel. The maps themselves are fine, so this is the one error to expect.
  BrivelOp bad =
      parseOp(convolution("pp", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}));
  ASSERT_TRUE(bad);
  clearDiagnostics();
  EXPECT_TRUE(failed(brivel::detail::verifyConvolutionInterface(bad)));
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "expected all iterators not used to access outputs to be reduction"}));

  // Maps that do not fit the loops are left to the structured-op verifier.
  BrivelOp misfit = parseOp(
      convolution("prr", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"}));
  ASSERT_TRUE(misfit);
  clearDiagnostics();
  // The match on the same spec gives UnexpectedLoopDim in ConvolutionMatching, because d2 is
  // covered by no map. The interface verifier lets that result pass, so success here does not mean
  // that the op is a convolution.
  EXPECT_TRUE(succeeded(brivel::detail::verifyConvolutionInterface(misfit)));
  EXPECT_TRUE(errors().empty());
}

//===----------------------------------------------------------------------===//
// Ops carrying the op-kind interfaces
//===----------------------------------------------------------------------===//

OpSpec bufferMatmul(const std::string& body) {
  // Buffers in place of tensors, because the carrier tests parse with verification on. The
  // rendered op has no results, and a buffer init is written in place and needs none.
  return OpSpec{
      {"stova<4x8xf32>", "stova<8x16xf32>", "stova<4x16xf32>"}, 1, "ppr", kMatmulMaps, body, ""};
}

TEST_F(RecognizerOpsTest, ContractionInterfaceOnACarrier) {
  // The default of parse is to verify, so this also shows that the interface verifier accepts a
  // proper matmul.
  ASSERT_TRUE(parse(render(bufferMatmul(kMulAdd), "", "rtest.contraction"))) << captured().str();
  auto op = dyn_cast_or_null<ContractionOpInterface>(firstNamed("rtest.contraction"));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.lhs(), op->getOperand(0));
  EXPECT_EQ(op.rhs(), op->getOperand(1));
  // Row-major means lhs (row, inner), rhs (inner, column) and output (row, column), which is what
  // (d0, d2), (d2, d1) and (d0, d1) spell. It is no matvec because rhs and output both have a
  // second dimension.
  EXPECT_TRUE(op.isRowMajorMatmul());
  EXPECT_FALSE(op.isColumnMajorMatmul());
  EXPECT_FALSE(op.isMatvec());

  // The verifier runs in the region stage, with the coarse message.
  const std::string subtract =
      payload3("%x: f32, %y: f32, %z: f32", "    %m = numra.mulf %x, %y : f32\n"
                                            "    %s = numra.subf %z, %m : f32\n"
                                            "    brivel.yield %s : f32");
  clearDiagnostics();
  // The text is well formed, so the parse fails in verification, and the single error listed below
  // shows that no other verifier objects to the op.
  EXPECT_FALSE(parse(render(bufferMatmul(subtract), "", "rtest.contraction")));
  EXPECT_EQ(errors(), (std::vector<std::string>{"expected add/mul op in the body"}));

  // Carrying the interface is enough to be recognised.
  ASSERT_TRUE(parse(render(bufferMatmul(subtract), "", "rtest.contraction"), false));
  // The body still subtracts, and ContractionMatching refuses the same body on "stest.structured".
  // A caller that depends on the add/mul form of a carrier therefore relies on its having been
  // verified.
  EXPECT_TRUE(isaContractionOpInterface(cast<BrivelOp>(firstNamed("rtest.contraction"))));
}

TEST_F(RecognizerOpsTest, ConvolutionInterfaceOnACarrier) {
  OpSpec shape =
      convolution("pr", {"(d0, d1) -> (d0 + d1)", "(d0, d1) -> (d1)", "(d0, d1) -> (d0)"});
  // Replaces the placeholder tensor types, since this op is verified. The sizes fit d0 + d1: with
  // 8 output and 3 filter positions the largest image index is 7 + 2 = 9, so the image needs 10
  // elements.
  shape.operandTypes = {"stova<10xf32>", "stova<3xf32>", "stova<8xf32>"};
  ASSERT_TRUE(parse(render(shape, "", "rtest.convolution"))) << captured().str();
  auto op = dyn_cast_or_null<ConvolutionOpInterface>(firstNamed("rtest.convolution"));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.image(), op->getOperand(0));
  EXPECT_EQ(op.filter(), op->getOperand(1));

  // Same maps and types, but the window loop d1 is now parallel. Nothing else changes, so the
  // error below is due to the iterators.
  shape.iterators = "pp";
  clearDiagnostics();
  EXPECT_FALSE(parse(render(shape, "", "rtest.convolution")));
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "expected all iterators not used to access outputs to be reduction"}));
}

TEST_F(RecognizerOpsTest, NonStructuredOpsAreNeither) {
  ASSERT_TRUE(parse("func.func @f() {\n  func.return\n}\n"));
  Operation* func = firstNamed("func.func");
  ASSERT_TRUE(func);
  // The implementation functions take any operation, so they need a result for one that is not
  // structured. func.func has no maps or iterators to look at.
  EXPECT_EQ(brivel::detail::isContractionInterfaceImpl(func), MatchContractionResult::NotBrivelOp);
  EXPECT_EQ(brivel::detail::isConvolutionInterfaceImpl(func), MatchConvolutionResult::NotBrivelOp);
  clearDiagnostics();
  EXPECT_TRUE(failed(brivel::detail::verifyContractionInterface(func)));
  EXPECT_TRUE(failed(brivel::detail::verifyConvolutionInterface(func)));
  // Each verifier reports its own error, and both use the same text, hence two equal entries.
  EXPECT_EQ(errors(), (std::vector<std::string>{"expected a BrivelOp", "expected a BrivelOp"}));
  // A null op is answered with false, so callers may pass on the result of a failed cast without
  // testing it first.
  EXPECT_FALSE(isaContractionOpInterface(BrivelOp()));
  EXPECT_FALSE(isaConvolutionOpInterface(BrivelOp()));
}

//===----------------------------------------------------------------------===//
// Copy, fill, broadcast, transpose, elementwise
//===----------------------------------------------------------------------===//

OpSpec unary(const std::string& inputType, const std::string& initType,
             const std::string& iterators, const std::string& inputMap, const std::string& initMap,
             const std::string& body) {
  // Input first, init second, for the types as well as for the maps. The body has to take two
  // arguments to match.
  return OpSpec{{inputType, initType}, 1, iterators, {inputMap, initMap}, body, ""};
}

const char* kId2 = "(d0, d1) -> (d0, d1)";
// Both bodies only yield, one the input element and one the init's own element. The second writes
// back what was there, so no copy or transpose recognizer may accept it.
const char* kYieldInput = "  ^bb0(%x: f32, %z: f32):\n    brivel.yield %x : f32";
const char* kYieldInit = "  ^bb0(%x: f32, %z: f32):\n    brivel.yield %z : f32";

TEST_F(RecognizerOpsTest, Copy) {
  // The first case is the accepted form, and each of the others changes one thing in it: the
  // yielded value, the input map, or one iterator.
  struct Case {
    const char* name;
    OpSpec shape;
    bool expected;
  } cases[] = {
      {"identity maps, yields the input",
       unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pp", kId2, kId2, kYieldInput), true},
      {"yields the init", unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pp", kId2, kId2, kYieldInit),
       false},
      {"transposed input map",
       unary("tensor<8x4xf32>", "tensor<4x8xf32>", "pp", "(d0, d1) -> (d1, d0)", kId2, kYieldInput),
       false},
      {"a reduction loop",
       unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pr", kId2, kId2, kYieldInput), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    EXPECT_EQ(isaCopyOpInterface(op), c.expected);
  }
}

TEST_F(RecognizerOpsTest, Fill) {
  // Two forms count as a fill: an op without inputs that yields a constant defined outside its
  // payload, and an op that yields its one scalar input. A constant made inside the payload, a
  // function argument used directly and the init's own element do not. The input's type decides
  // what is scalar: a vector passes, while an unranked tensor is refused even though its map has
  // no results.
  struct Case {
    const char* name;
    OpSpec shape;
    // Which value is the fill: -1 none, -2 the yielded constant, else the
    // operand with this number.
    int expected;
    // Holds the constant for the cases that yield a value from outside the payload. It ends in a
    // newline because render puts the op straight after it.
    const char* prelude = "";
  } cases[] = {
      {"yields a numra constant",
       OpSpec{
           {"tensor<4x8xf32>"}, 1, "pp", {kId2}, "  ^bb0(%z: f32):\n    brivel.yield %c : f32", ""},
       -2, "  %c = numra.constant 1.0 : f32\n"},
      {"yields a complex constant",
       OpSpec{{"tensor<4xcomplex<f32>>"},
              1,
              "p",
              {"(d0) -> (d0)"},
              "  ^bb0(%z: complex<f32>):\n    brivel.yield %c : complex<f32>",
              ""},
       -2, "  %c = complex.constant [1.0 : f32, 2.0 : f32] : complex<f32>\n"},
      {"constant made inside the payload",
       OpSpec{{"tensor<4x8xf32>"},
              1,
              "pp",
              {kId2},
              "  ^bb0(%z: f32):\n    %c = numra.constant 1.0 : f32\n    brivel.yield %c : f32",
              ""},
       -1},
      {"yields a function argument",
       OpSpec{{"f32", "tensor<4x8xf32>"},
              1,
              "pp",
              {"(d0, d1) -> ()", kId2},
              "  ^bb0(%x: f32, %z: f32):\n    brivel.yield %o0 : f32",
              ""},
       -1},
      {"yields its own init",
       OpSpec{
           {"tensor<4x8xf32>"}, 1, "pp", {kId2}, "  ^bb0(%z: f32):\n    brivel.yield %z : f32", ""},
       -1},
      {"scalar input", unary("f32", "tensor<4x8xf32>", "pp", "(d0, d1) -> ()", kId2, kYieldInput),
       0},
      {"vector input counts as a scalar",
       OpSpec{{"vector<4xf32>", "tensor<8xf32>"},
              1,
              "p",
              {"(d0) -> ()", "(d0) -> (d0)"},
              "  ^bb0(%x: vector<4xf32>, %z: f32):\n    brivel.yield %x : vector<4xf32>",
              ""},
       0},
      {"tensor input", unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pp", kId2, kId2, kYieldInput),
       -1},
      {"unranked tensor input",
       unary("tensor<*xf32>", "tensor<4x8xf32>", "pp", "(d0, d1) -> ()", kId2, kYieldInput), -1},
      {"Stova input", unary("stova<4x8xf32>", "stova<4x8xf32>", "pp", kId2, kId2, kYieldInput), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape, c.prelude);
    ASSERT_TRUE(op) << captured().str();
    std::optional<Value> value = isaFillOpInterface(op);
    // Has to stop on a mismatch, since the branches below dereference value.
    ASSERT_EQ(value.has_value(), c.expected != -1);
    if (c.expected == -2) {
      // The last op of the block is the yield, so its operand 0 is the constant from the prelude.
      // This checks that the very same value is returned and not just one that is equal to it.
      EXPECT_EQ(*value, op.getBlock()->back().getOperand(0));
    } else if (c.expected >= 0) {
      EXPECT_EQ(*value, op->getOperand(unsigned(c.expected)));
    }
  }
}

TEST_F(RecognizerOpsTest, BroadcastOfTheNamedOp) {
  ASSERT_TRUE(parse("func.func @f(%a: tensor<2x3xf32>, %c: tensor<4x2x5x3xf32>) {\n"
                    "  %u = brivel.broadcast ins(%a : tensor<2x3xf32>) outs(%c : "
                    "tensor<4x2x5x3xf32>) dimensions = [0, 2]\n"
                    "  func.return\n}\n",
                    /*verify=*/false))
      << captured().str();
  auto op = dyn_cast_or_null<BrivelOp>(firstNamed("brivel.broadcast"));
  if (!op)
    GTEST_SKIP() << "brivel.broadcast is not registered in this build";
  // The dimensions are those the output has and the input lacks. From 2x3 to 4x2x5x3 the sizes 4
  // and 5 are new, at positions 0 and 2, and the input's sizes land at 1 and 3.
  std::optional<SmallVector<int64_t>> dims = isaBroadcastOpInterface(op);
  ASSERT_TRUE(dims);
  EXPECT_EQ(*dims, (SmallVector<int64_t>{0, 2}));
}

// Only brivel.broadcast and brivel.generic are asked for their dimensions.
TEST_F(RecognizerOpsTest, BroadcastShapeOfOtherOpsIsNotOne) {
  // The maps and the body have the form of a broadcast, with d1 missing from the input map. On a
  // brivel.generic op that form gives the answer {1}, as the next test shows, so the refusal here
  // is due to the op's name.
  BrivelOp op =
      parseOp(unary("tensor<4x8xf32>", "tensor<4x2x8xf32>", "ppp", "(d0, d1, d2) -> (d0, d2)",
                    "(d0, d1, d2) -> (d0, d1, d2)", kYieldInput));
  ASSERT_TRUE(op);
  EXPECT_FALSE(isaBroadcastOpInterface(op));
}

// Callers hand brivel.generic ops over as they are.
TEST_F(RecognizerOpsTest, GenericOpsConvertToTheRecognizers) {
  ASSERT_TRUE(parse("#in = affine_map<(d0, d1, d2) -> (d0, d2)>\n"
                    "#id = affine_map<(d0, d1, d2) -> (d0, d1, d2)>\n"
                    "func.func @f(%a: tensor<4x16xf32>, %b: tensor<4x8x16xf32>) {\n"
                    "  %0 = brivel.generic {indexing_maps = [#in, #id], iterator_types = "
                    "[\"parallel\", \"parallel\", \"parallel\"]} ins(%a : tensor<4x16xf32>) "
                    "outs(%b : tensor<4x8x16xf32>) {\n"
                    "  ^bb0(%x: f32, %z: f32):\n"
                    "    brivel.yield %x : f32\n"
                    "  } -> tensor<4x8x16xf32>\n"
                    "  func.return\n}\n"))
      << captured().str();
  auto generic = dyn_cast_or_null<GenericOp>(firstNamed("brivel.generic"));
  if (!generic)
    GTEST_SKIP() << "brivel.generic is not registered in this build";
  // Passes the GenericOp itself, without a cast to BrivelOp, so the test stops compiling if that
  // conversion is lost.
  std::optional<SmallVector<int64_t>> dims = isaBroadcastOpInterface(generic);
  ASSERT_TRUE(dims);
  // The input map (d0, d2) leaves out d1, the dimension of size 8 by which 4x16 grows to 4x8x16.
  EXPECT_EQ(*dims, (SmallVector<int64_t>{1}));
  // The other recognizers refuse for different reasons: a projection is no permutation, the input
  // is a tensor and no scalar, the input map is not the identity, and the body has no op besides
  // its yield. The last holds even with other maps allowed.
  EXPECT_FALSE(isaTransposeOpInterface(generic));
  EXPECT_FALSE(isaFillOpInterface(generic));
  EXPECT_FALSE(isaCopyOpInterface(generic));
  EXPECT_FALSE(isaElemwiseSingleUnaryOpInterface(generic, true));
}

TEST_F(RecognizerOpsTest, Transpose) {
  struct Case {
    const char* name;
    OpSpec shape;
    // Entry i names the input dimension that supplies output dimension i, which is the inverse of
    // the input map. The rotation shows the direction: the input is indexed (d2, d0, d1), so
    // output dimension 0, d0, comes from input dimension 1, then 2, then 0, giving {1, 2, 0}. The
    // 2-d swap is its own inverse and could not tell the two apart.
    std::optional<std::vector<int64_t>> expected;
  } cases[] = {
      {"2-d",
       unary("tensor<8x4xf32>", "tensor<4x8xf32>", "pp", "(d0, d1) -> (d1, d0)", kId2, kYieldInput),
       std::vector<int64_t>{1, 0}},
      {"3-d rotation",
       unary("tensor<?x?x?xf32>", "tensor<?x?x?xf32>", "ppp", "(d0, d1, d2) -> (d2, d0, d1)",
             "(d0, d1, d2) -> (d0, d1, d2)", kYieldInput),
       std::vector<int64_t>{1, 2, 0}},
      {"identity", unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pp", kId2, kId2, kYieldInput),
       std::vector<int64_t>{0, 1}},
      {"projection is no permutation",
       unary("tensor<4xf32>", "tensor<4x8xf32>", "pp", "(d0, d1) -> (d0)", kId2, kYieldInput),
       std::nullopt},
      {"transposed init map",
       unary("tensor<4x8xf32>", "tensor<8x4xf32>", "pp", kId2, "(d0, d1) -> (d1, d0)", kYieldInput),
       std::nullopt},
      {"yields the init",
       unary("tensor<8x4xf32>", "tensor<4x8xf32>", "pp", "(d0, d1) -> (d1, d0)", kId2, kYieldInit),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    std::optional<SmallVector<int64_t>> perm = isaTransposeOpInterface(op);
    // Both sides must agree on having a value before either is dereferenced. An identity
    // permutation counts as a transpose and has a value, {0, 1}.
    ASSERT_EQ(perm.has_value(), c.expected.has_value());
    if (perm) {
      EXPECT_EQ(std::vector<int64_t>(perm->begin(), perm->end()), *c.expected);
    }
  }
}

TEST_F(RecognizerOpsTest, Elementwise) {
  const char* kId1 = "(d0) -> (d0)";
  // Varies the lhs map, the body and the one iterator. The rhs and init maps stay the identity, so
  // a refusal caused by maps comes from the lhs.
  auto binary = [&](const char* lhsMap, const std::string& body, const char* iterators = "p") {
    return OpSpec{{"tensor<4xf32>", "tensor<4xf32>", "tensor<4xf32>"},
                  1,
                  iterators,
                  {lhsMap, kId1, kId1},
                  body,
                  ""};
  };
  const std::string addBody = "  ^bb0(%x: f32, %y: f32, %z: f32):\n"
                              "    %s = numra.addf %x, %y : f32\n    brivel.yield %s : f32";
  // Adds input 0 to itself and never reads %y. The payload op has two operands, but they do not
  // come from the two inputs, so this is no elementwise binary op.
  const std::string addOnlyInput0 = "  ^bb0(%x: f32, %y: f32, %z: f32):\n"
                                    "    %s = numra.addf %x, %x : f32\n    brivel.yield %s : f32";
  // Uses the init element as an operand, which makes the result depend on the old content of the
  // output.
  const std::string addsInit = "  ^bb0(%x: f32, %y: f32, %z: f32):\n"
                               "    %s = numra.addf %x, %z : f32\n    brivel.yield %s : f32";
  const std::string negBody = "  ^bb0(%x: f32, %z: f32):\n"
                              "    %n = numra.negf %x : f32\n    brivel.yield %n : f32";
  // A single payload op that ignores the input. It has no operands, so it is neither unary nor
  // binary.
  const std::string constBody = "  ^bb0(%x: f32, %z: f32):\n"
                                "    %c = numra.constant 1.0 : f32\n    brivel.yield %c : f32";
  struct Case {
    const char* name;
    OpSpec shape;
    // Lets an input be read through a map other than the identity, such as the broadcast (d0) ->
    // (). The two broadcast cases differ in this flag alone. It does not relax the demands on the
    // loops or on the body.
    bool allowNonIdentityMaps;
    // Both recognizers are asked about every case, so a unary op must also be refused as binary
    // and the other way round. The case without loops has a valid negation as its body and is
    // refused for having no loop.
    bool unaryExpected, binaryExpected;
  } cases[] = {
      {"binary add", binary(kId1, addBody), false, false, true},
      {"broadcast input map", binary("(d0) -> ()", addBody), false, false, false},
      {"broadcast input map allowed", binary("(d0) -> ()", addBody), true, false, true},
      {"input 1 never read", binary(kId1, addOnlyInput0), false, false, false},
      {"reads the init", binary(kId1, addsInit), false, false, false},
      {"reduction loop", binary(kId1, addBody, "r"), false, false, false},
      {"unary negation", unary("tensor<4xf32>", "tensor<4xf32>", "p", kId1, kId1, negBody), false,
       true, false},
      {"no loops", OpSpec{{"f32", "f32"}, 1, "", {"() -> ()", "() -> ()"}, negBody, ""}, false,
       false, false},
      {"payload op without operands",
       unary("tensor<4xf32>", "tensor<4xf32>", "p", kId1, kId1, constBody), false, false, false},
      {"body of only a yield",
       unary("tensor<4xf32>", "tensor<4xf32>", "p", kId1, kId1, kYieldInput), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrivelOp op = parseOp(c.shape);
    ASSERT_TRUE(op) << captured().str();
    EXPECT_EQ(isaElemwiseSingleUnaryOpInterface(op, c.allowNonIdentityMaps), c.unaryExpected);
    EXPECT_EQ(isaElemwiseSingleBinaryOpInterface(op, c.allowNonIdentityMaps), c.binaryExpected);
  }
}

//===----------------------------------------------------------------------===//
// Driver remarks
//===----------------------------------------------------------------------===//

TEST_F(RecognizerOpsTest, RemarksListEveryKindInOrder) {
  // A structured op that is not brivel.generic: no fill, transpose or
  // elementwise answers, but contraction and copy apply to any op.
  ASSERT_TRUE(parse(render(matmulWithBody(kMulAdd)), false));
  clearDiagnostics();
  ASSERT_TRUE(succeeded(emitBrivelRecognizerRemarks(module.get())));
  // A substring search, so the text around the remark does not matter. The roles are those of the
  // matmul maps: d0 is m, d1 is n and d2 is k, and an empty role is still printed, as [].
  EXPECT_NE(captured().str().find("contraction batch=[] m=[0] n=[1] k=[2]"), std::string::npos)
      << captured().str();

  ASSERT_TRUE(parse(render(convolution("pppprrr", kConv2DMaps)), false));
  clearDiagnostics();
  ASSERT_TRUE(succeeded(emitBrivelRecognizerRemarks(module.get())));
  // Strides and dilations are printed after the loop roles, and all eight lists appear in a fixed
  // order. This op yields the init without any arithmetic and is still listed as a convolution.
  EXPECT_NE(captured().str().find("convolution batch=[0] outputSpatial=[1, 2] "
                                  "outputChannel=[3] filterWindow=[4, 5] inputChannel=[6] "
                                  "depth=[] strides=[2, 2] dilations=[1, 1]"),
            std::string::npos)
      << captured().str();

  ASSERT_TRUE(parse(
      render(unary("tensor<4x8xf32>", "tensor<4x8xf32>", "pr", kId2, kId2, kYieldInit)), false));
  clearDiagnostics();
  ASSERT_TRUE(succeeded(emitBrivelRecognizerRemarks(module.get())));
  // One input is too few for a contraction or a convolution, and the reduction loop and the
  // yielded init each rule out a copy. With no answer left, the driver says so rather than staying
  // silent.
  EXPECT_NE(captured().str().find("none"), std::string::npos) << captured().str();
}

// The recognizers and the index query ask for these ops by name; a renamed
// op would make them silently recognise nothing.
TEST(CoreOpNames, MatchTheOpClasses) {
  struct Case {
    // The constant that the recognizers compare with, next to the name that the op class itself
    // reports.
    StringRef asked;
    StringRef actual;
  };
  // The last pair is the name of an attribute and not of an op.
  const Case cases[] = {
      {brivel::detail::kYieldOpName, YieldOp::getOperationName()},
      {brivel::detail::kIndexOpName, IndexOp::getOperationName()},
      {brivel::detail::kGenericOpName, GenericOp::getOperationName()},
      {brivel::detail::kBroadcastOpName, BroadcastOp::getOperationName()},
      {brivel::detail::kBroadcastDimensionsName, BroadcastOp::getDimensionsAttrName()},
  };
  // Compared as std::string, so that a mismatch prints both names in full.
  for (const Case& c : cases)
    EXPECT_EQ(c.asked.str(), c.actual.str());
}

} // namespace
