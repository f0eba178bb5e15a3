//===- convolution_class_test.cpp - The convolution op classes ------------===//
//
// Over every convolution op: the builders and the order in which they hand
// over strides and dilations, the all-ones default that is never stored,
// the operand groups and their write-back, the adaptor's and the op's own
// checks of strides and dilations, the cached indexing maps and the checks
// the structured-op verifier asks of the strided ops.
//
//===----------------------------------------------------------------------===//

#include "convolution_test_support.h"

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/OpBuilder.h"

#include <optional>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace convolution_test;

namespace {

// Builds convolution ops on placeholder operands and compares their records, operand groups,
// indexing maps and diagnostics with what is expected. The typed suites run each body once per op
// type, over all ops, the strided ones or the three without strides, and take the expected numbers
// from `Info`, so one body fits every op of its list. A typical test takes an op from `build()`,
// changes it through the attribute setters and reads the result back. Diagnostics collect in the
// fixture's `diags`, which is cleared before a check whose messages are compared. The suites at
// the end cover refused builder attributes, unregistered op names and a payload that cannot be
// built.
template <typename OpT> class StridedConvolutionClassTest : public ConvolutionTest<OpT> {};
TYPED_TEST_SUITE(StridedConvolutionClassTest, StridedConvolutionOps);

template <typename OpT> class ConvolutionClassTest : public ConvolutionTest<OpT> {};
TYPED_TEST_SUITE(ConvolutionClassTest, AllConvolutionOps);

template <typename OpT> class PlainConvolutionClassTest : public ConvolutionTest<OpT> {};
using PlainConvolutionOps = ::testing::Types<Conv1DOp, Conv2DOp, Conv3DOp>;
TYPED_TEST_SUITE(PlainConvolutionClassTest, PlainConvolutionOps);

TYPED_TEST(ConvolutionClassTest, LoopsPayloadAndGroups) {
  using Info = typename TestFixture::Info;
  TypeParam op = this->build();
  ASSERT_TRUE(op);
  BrivelOp structured(op.getOperation());
  EXPECT_EQ(structured.getNumLoops(), Info::loops);
  EXPECT_EQ(structured.getNumParallelLoops(), Info::parallel);
  // Loops that are not parallel are reductions, so the two counts add up to the total. A 2-D
  // convolution with batch and channels has 7 loops: 4 parallel and 3 reductions.
  EXPECT_EQ(structured.getNumReductionLoops(), Info::loops - Info::parallel);
  // One block argument for each input and one for the single output: 3 arguments for two inputs, 5
  // when two zero points are added.
  EXPECT_EQ(TypeParam::getNumRegionArgs(), Info::inputs + 1);
  EXPECT_EQ(op.getBlock()->getNumArguments(), Info::inputs + 1);
  EXPECT_TRUE(isa<YieldOp>(&op.getBlock()->back()));

  // The counts come from the record: [inputs, 1], results (0, 1).
  EXPECT_EQ(op.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{int32_t(Info::inputs), 1}));
  using Slice = std::pair<unsigned, unsigned>;
  // Group 0 is the inputs and group 1 the outputs, each given as (start, length). Two inputs give
  // (0, 2) and (2, 1).
  EXPECT_EQ(op.getKoltOperandIndexAndLength(0), Slice(0, Info::inputs));
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), Slice(Info::inputs, 1));
  EXPECT_EQ(op.getKoltResultIndexAndLength(0), Slice(0, 1));
  EXPECT_EQ(op.image(), op->getOperand(0));
  EXPECT_EQ(op.filter(), op->getOperand(1));
  auto asInterface = dyn_cast<ConvolutionOpInterface>(op.getOperation());
  ASSERT_TRUE(asInterface);
  EXPECT_EQ(asInterface.image(), op->getOperand(0));
  EXPECT_EQ(asInterface.filter(), op->getOperand(1));

  // Appending an input writes the new counts back into the record.
  MutableOperandRange ins = op.getInputsMutable();
  // The operand list and the counts have to change together. With two inputs, {2, 1} becomes {3,
  // 1} and the output group now starts at 3; with stale counts, the appended value at index 2
  // would be taken for the output.
  ins.append(ValueRange(this->value(this->f32())));
  EXPECT_EQ(op.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{int32_t(Info::inputs + 1), 1}));
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), Slice(Info::inputs + 1, 1));
  EXPECT_EQ(op.getOutputs().size(), 1u);
}

TYPED_TEST(ConvolutionClassTest, ResultsOfTheBuilders) {
  // A Stova output gives no result; given result types are taken as they
  // are, whatever the outputs.
  TypeParam onBuffer = TypeParam::create(this->builder, this->loc(), ValueRange(this->inputs()),
                                         ValueRange(this->value(this->stova({3, 3}))));
  ASSERT_TRUE(onBuffer);
  EXPECT_EQ(onBuffer->getNumResults(), 0u);

  // Two result types against a single buffer output, so the number of results can only come from
  // the given list.
  Type given[] = {this->tensor({7}), this->tensor({8})};
  TypeParam typed =
      TypeParam::create(this->builder, this->loc(), TypeRange(given), ValueRange(this->inputs()),
                        ValueRange(this->value(this->stova({3, 3}))));
  ASSERT_TRUE(typed);
  ASSERT_EQ(typed->getNumResults(), 2u);
  EXPECT_EQ(typed->getResult(1).getType(), given[1]);

  // This overload takes one flat operand list, which does not tell where the inputs end and the
  // outputs begin. Only the attribute list could supply the counts, and it is empty here.
  TypeParam collective = TypeParam::create(this->builder, this->loc(), TypeRange(),
                                           ValueRange(this->inputs()), ArrayRef<NamedAttribute>());
  ASSERT_TRUE(collective);
  // No counts given: both stay 0, and the payload region stays empty.
  EXPECT_EQ(collective.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{0, 0}));
  EXPECT_TRUE(collective->getRegion(0).empty());
  // Creation does not check the op, so one with operands, zero counts and no payload block can
  // exist until verification refuses it.
  EXPECT_TRUE(failed(verify(collective.getOperation())));
}

TYPED_TEST(StridedConvolutionClassTest, DefaultsAreAnsweredNeverStored) {
  TypeParam op = this->build();
  ASSERT_TRUE(op);
  // The stored fields are null while the getters answer ones. Code that needs to know whether
  // strides were given has to look at the record, because the getter's answer is the same for
  // unset and for explicit ones.
  EXPECT_FALSE(op.getProperties().strides);
  EXPECT_FALSE(op.getProperties().dilations);
  EXPECT_EQ(op.getStrides(), this->splat(1));
  EXPECT_EQ(op.getDilations(), this->splat(1));
  // The adaptor fills in the same defaults, so code that reads through it needs no null check of
  // its own.
  typename TypeParam::Adaptor adaptor(op);
  EXPECT_EQ(adaptor.getStridesAttr(), this->splat(1));
  EXPECT_EQ(adaptor.getDilations(), this->splat(1));
  // Neither the dictionary form nor the inherent list holds them.
  auto dict = cast<DictionaryAttr>(TypeParam::getPropertiesAsAttr(this->ctx(), op.getProperties()));
  // The one entry is the segment counts, which have no unset state and are therefore present even
  // when nothing else is.
  EXPECT_EQ(dict.size(), 1u);
  NamedAttrList inherent;
  TypeParam::populateInherentAttrs(this->ctx(), op.getProperties(), inherent);
  EXPECT_EQ(inherent.size(), 1u);

  // The list belongs to the op class, not to one op, so it names strides and dilations although
  // this op has neither set.
  ArrayRef<StringRef> names = TypeParam::getAttributeNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "dilations");
  EXPECT_EQ(names[1], "strides");
  EXPECT_EQ(names[2], "operandSegmentSizes");
}

TYPED_TEST(StridedConvolutionClassTest, StridedBuilderHandsStridesThenDilationsFirst) {
  // Two different values, so that swapping strides and dilations anywhere on the way would show.
  DenseIntElementsAttr strides = this->splat(2), dilations = this->splat(3);
  OperationState state(this->loc(), TypeParam::getOperationName());
  NamedAttribute extra = this->named("tag", this->str("x"));
  // `build` only fills the state and creates no op yet, which is why the order of the attributes
  // can still be observed here.
  TypeParam::build(this->builder, state, TypeRange(this->tensor({3, 3})),
                   ValueRange(this->inputs()), ValueRange(this->value(this->tensor({3, 3}))),
                   strides, dilations, ArrayRef(extra));
  std::vector<std::string> order;
  for (const NamedAttribute& attr : state.attributes)
    order.push_back(attr.getName().getValue().str());
  // The caller's own attributes land between the two named ones and the segment counts, which come
  // last.
  EXPECT_EQ(order,
            (std::vector<std::string>{"strides", "dilations", "tag", "operandSegmentSizes"}));

  // Creation sorts the four attributes: strides, dilations and the counts move into the property
  // record, and what the record does not know stays on the op.
  auto op = dyn_cast<TypeParam>(this->builder.create(state));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getProperties().strides, strides);
  EXPECT_EQ(op.getProperties().dilations, dilations);
  EXPECT_EQ(op.getStrides(), strides);
  // Only the tag stays discardable.
  EXPECT_EQ(op->getDiscardableAttrDictionary().size(), 1u);
}

/// Which of strides and dilations is reported, or none.
enum class Reported { None, Strides, Dilations };

TYPED_TEST(StridedConvolutionClassTest, AdaptorAndInvariantsCheckTheRowShape) {
  using Info = typename TestFixture::Info;
  const int64_t n = Info::rank;
  Type si64 = IntegerType::get(this->ctx(), 64, IntegerType::Signed);
  DenseIntElementsAttr good = this->splat(1);
  DenseIntElementsAttr longer = this->splat(1, n + 1);
  // Right length and values, but 32-bit elements instead of 64-bit ones.
  DenseIntElementsAttr narrow = this->splat(1, n, 32);
  // Shape {n, 1} holds n elements, just like the accepted row, so a check of the element count
  // alone would let it pass. The rank is what is wrong.
  DenseIntElementsAttr rank2 = this->elements({n, 1}, SmallVector<int64_t>(size_t(n), 1));
  // Width, shape and values match the accepted elements. Only the element type differs, being
  // explicitly signed, and that is enough for a refusal.
  auto signedElements = cast<DenseIntElementsAttr>(DenseIntElementsAttr::get(
      RankedTensorType::get({n}, si64), SmallVector<int64_t>(size_t(n), 1)));
  struct Case {
    DenseIntElementsAttr strides, dilations;
    Reported reported;
  };
  // An empty entry means unset, which passes. Where both are faulty, as in {longer, narrow}, only
  // strides is expected: strides are checked first and the first failure ends the check.
  Case cases[] = {
      {good, good, Reported::None},
      {{}, {}, Reported::None},
      {longer, {}, Reported::Strides},
      {narrow, good, Reported::Strides},
      {rank2, {}, Reported::Strides},
      {signedElements, {}, Reported::Strides},
      {longer, narrow, Reported::Strides},
      {good, longer, Reported::Dilations},
      {{}, signedElements, Reported::Dilations},
  };
  for (const Case& c : cases) {
    // `c` refers into the array, so the pointer difference is the index of the case. A copy in the
    // loop header would break this.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    typename TypeParam::Properties props;
    props.strides = c.strides;
    props.dilations = c.dilations;
    typename TypeParam::Adaptor adaptor(ValueRange(), DictionaryAttr(), props);
    this->diags.clear();
    // Stays empty for the cases that must pass, and so serves as the expected outcome of both
    // checks below as well as the expected text.
    std::string expected;
    if (c.reported != Reported::None)
      expected = "'" + TestFixture::name() + "' op attribute '" +
                 (c.reported == Reported::Strides ? "strides" : "dilations") +
                 "' failed to satisfy constraint: " + TestFixture::shapeText();
    EXPECT_EQ(succeeded(adaptor.verify(this->loc())), expected.empty());
    EXPECT_EQ(this->diags.messages(),
              expected.empty() ? std::vector<std::string>() : std::vector<std::string>{expected});

    // The op's own check reports the same text.
    TypeParam op = this->build();
    // The setters store a value without checking it. A faulty one therefore reaches the op and is
    // only met by the invariant check.
    op.setStridesAttr(c.strides);
    op.setDilationsAttr(c.dilations);
    this->diags.clear();
    EXPECT_EQ(succeeded(op.verifyInvariants()), expected.empty());
    EXPECT_EQ(this->diags.messages(),
              expected.empty() ? std::vector<std::string>() : std::vector<std::string>{expected});
    op->erase();
  }
}

TYPED_TEST(StridedConvolutionClassTest, RequiredAttributesOfTheMaps) {
  using Info = typename TestFixture::Info;
  const int64_t n = Info::rank;
  DenseIntElementsAttr good = this->splat(1);
  // The rule and message are the property constraint's, which verification
  // runs first; the first faulty property is reported.
  struct Case {
    DenseIntElementsAttr strides, dilations;
    const char* faulty;
  };
  // A null `faulty` marks the cases that pass. The {1, n} shape again has the right number of
  // elements but the wrong rank, and the case with two faults expects one message, not two.
  Case cases[] = {
      {{}, {}, nullptr},
      {good, good, nullptr},
      {this->splat(1, n, 32), {}, "strides"},
      {this->splat(1, n + 1), {}, "strides"},
      {this->elements({1, n}, SmallVector<int64_t>(size_t(n), 1)), {}, "strides"},
      {this->splat(1, n + 1), this->splat(1, n, 32), "strides"},
      {good, this->splat(1, n, 16), "dilations"},
      {{}, this->splat(1, n + 2), "dilations"},
  };
  // One op can serve all cases because each round sets both attributes anew, to null where the
  // case leaves them out.
  TypeParam op = this->build();
  BrivelOp structured(op.getOperation());
  // The maps of a strided op depend on its attributes, so these have to be well formed before the
  // maps are computed from them.
  EXPECT_TRUE(structured.hasDynamicIndexingMaps());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faulty ? c.faulty : "success");
    op.setStridesAttr(c.strides);
    op.setDilationsAttr(c.dilations);
    this->diags.clear();
    EXPECT_EQ(succeeded(structured.verifyIndexingMapRequiredAttributes()), c.faulty == nullptr);
    std::vector<std::string> expected;
    if (c.faulty)
      expected.push_back("'" + this->name() + "' op attribute '" + c.faulty +
                         "' failed to satisfy constraint: " + this->shapeText());
    EXPECT_EQ(this->diags.messages(), expected);
  }
}

TYPED_TEST(StridedConvolutionClassTest, MapsAreCachedOnTheOp) {
  using Info = typename TestFixture::Info;
  TypeParam op = this->build();
  StringRef cacheName = BrivelDialect::kMemoizedIndexingMapsAttrName;
  // Building an op stores no maps. The first call of `getIndexingMaps` computes them and leaves
  // them on the op.
  EXPECT_FALSE(op->getDiscardableAttr(cacheName));
  ArrayAttr first = op.getIndexingMaps();
  ASSERT_EQ(first.size(), Info::inputs + 1);
  for (Attribute map : first)
    EXPECT_EQ(cast<AffineMapAttr>(map).getValue().getNumDims(), Info::loops);
  // The cache is an ordinary discardable attribute that holds the very array that was returned.
  // Attributes are uniqued in their context, so comparing handles compares contents.
  EXPECT_EQ(op->getDiscardableAttr(cacheName), Attribute(first));

  // Setting strides drops the cache: the maps follow the new strides.
  op.setStridesAttr(this->splat(2));
  // A cached array is returned without a comparison against the current attributes. If it survived
  // the setter, callers would go on seeing the maps for strides of 1.
  EXPECT_FALSE(op->getDiscardableAttr(cacheName));
  ArrayAttr strided = op.getIndexingMaps();
  EXPECT_NE(strided, first);
  // Only the image map reads strides.
  EXPECT_NE(strided[0], first[0]);
  for (unsigned i = 1; i < strided.size(); ++i)
    EXPECT_EQ(strided[i], first[i]);

  // An array is answered as it is, whatever it holds; another kind is
  // replaced by the computed maps.
  ArrayAttr foreign = ArrayAttr::get(this->ctx(), {this->str("not a map")});
  // Only the kind of the cached attribute is looked at. An array that other code puts under this
  // name is what callers receive as the maps, so a change of strides or dilations has to go
  // through the setters that drop it.
  op->setDiscardableAttr(cacheName, foreign);
  EXPECT_EQ(op.getIndexingMaps(), foreign);
  // A string is not an array, so the maps are computed again from the strides of 2 set above, and
  // the result overwrites the string.
  op->setDiscardableAttr(cacheName, this->str("stale"));
  EXPECT_EQ(op.getIndexingMaps(), strided);
  EXPECT_EQ(op->getDiscardableAttr(cacheName), Attribute(strided));
}

TYPED_TEST(StridedConvolutionClassTest, DilationsSetterDropsTheCachedMaps) {
  TypeParam op = this->build();
  StringRef cacheName = BrivelDialect::kMemoizedIndexingMapsAttrName;
  // Asking for the maps once fills the cache. Otherwise the setter would have nothing to drop and
  // the check after it would hold trivially.
  ArrayAttr first = op.getIndexingMaps();
  op.setDilationsAttr(this->splat(3));
  EXPECT_FALSE(op->getDiscardableAttr(cacheName));
  ArrayAttr dilated = op.getIndexingMaps();
  EXPECT_NE(dilated[0], first[0]);
  // Clearing the dilations again gives the maps of the default.
  op.setDilationsAttr({});
  // The maps are computed afresh, yet the handles are equal, because equal attributes in one
  // context are the same attribute.
  EXPECT_EQ(op.getIndexingMaps(), first);
}

using StridedConvolutionDeathTest = kolt_test::KoltTest;

TEST_F(StridedConvolutionDeathTest, StridesOfTheWrongKindStopTheBuilder) {
  // Strides or dilations that the property conversion refuses never build an
  // op that silently reads ones.
  struct Case {
    const char* name;
    Attribute value;
  };
  // The numbers are plausible in each case, but the containers are a dense array and an array of
  // attributes, not the elements attribute that the record's fields hold.
  Case cases[] = {
      {"strides", DenseI64ArrayAttr::get(ctx(), {2, 2})},
      {"strides", ArrayAttr::get(ctx(), {intAttr(2), intAttr(2)})},
      {"dilations", DenseI64ArrayAttr::get(ctx(), {1, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedAttribute attr(StringAttr::get(ctx(), c.name), c.value);
    // The statement runs in a child process, so the expected abort does not end this test and the
    // next case still runs. The message is a regular expression, hence the escaped dot.
    EXPECT_DEATH((void)buildConvolution<Conv2DNhwcHwcfOp>(*this, {attr}),
                 "Property conversion failed\\.");
  }
  // The right kind builds as before.
  NamedAttribute strides(StringAttr::get(ctx(), "strides"),
                         elements({2}, SmallVector<int64_t>{2, 2}, 64));
  Conv2DNhwcHwcfOp op = buildConvolution<Conv2DNhwcHwcfOp>(*this, {strides});
  EXPECT_EQ(op.getStridesAttr(), strides.getValue());
}

TYPED_TEST(StridedConvolutionClassTest, SplatStridesBindEveryDimension) {
  using Info = typename TestFixture::Info;
  const int64_t n = Info::rank;
  TypeParam byList = this->build();
  byList.setStridesAttr(this->splat(3));
  byList.setDilationsAttr(this->splat(2));
  // Here a single value is given for a tensor of n elements. Code that read only the values as
  // given would find one factor for n dimensions, so the maps must be built per element.
  TypeParam bySplat = this->build();
  auto splatType = RankedTensorType::get({n}, this->i64());
  bySplat.setStridesAttr(
      cast<DenseIntElementsAttr>(DenseIntElementsAttr::get(splatType, {int64_t(3)})));
  bySplat.setDilationsAttr(
      cast<DenseIntElementsAttr>(DenseIntElementsAttr::get(splatType, {int64_t(2)})));
  EXPECT_EQ(byList.getIndexingMaps(), bySplat.getIndexingMaps());
  // Every spatial result of the image map carries both factors.
  AffineMap image = cast<AffineMapAttr>(byList.getIndexingMaps()[0]).getValue();
  std::string text;
  quarn::raw_string_ostream os(text);
  image.print(os);
  os.flush();
  // The factors 3 and 2 differ so that strides and dilations can be told apart in the printed map.
  // With two spatial dimensions the image map contains results like `d1 * 3 + d4 * 2`, one for
  // each dimension, so both counts come to 2.
  size_t threes = 0, twos = 0;
  for (size_t at = text.find("* 3"); at != std::string::npos; at = text.find("* 3", at + 1))
    ++threes;
  for (size_t at = text.find("* 2"); at != std::string::npos; at = text.find("* 2", at + 1))
    ++twos;
  EXPECT_EQ(threes, size_t(n)) << text;
  EXPECT_EQ(twos, size_t(n)) << text;
}

TYPED_TEST(PlainConvolutionClassTest, NoStridesNoChecks) {
  TypeParam op = this->build();
  BrivelOp structured(op.getOperation());
  EXPECT_FALSE(structured.hasDynamicIndexingMaps());
  // Without a `strides` property the name has no meaning to this op. The string is just a
  // discardable attribute and the check passes over it.
  op->setDiscardableAttr("strides", this->str("ignored"));
  EXPECT_TRUE(succeeded(structured.verifyIndexingMapRequiredAttributes()));
  ArrayRef<StringRef> names = TypeParam::getAttributeNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "operandSegmentSizes");
  typename TypeParam::Adaptor adaptor(op);
  EXPECT_TRUE(succeeded(adaptor.verify(this->loc())));
  // The plain maps are cached too: the templates without symbols.
  ArrayAttr maps = op.getIndexingMaps();
  EXPECT_EQ(op->getDiscardableAttr(BrivelDialect::kMemoizedIndexingMapsAttrName), Attribute(maps));
  for (Attribute map : maps)
    EXPECT_EQ(cast<AffineMapAttr>(map).getValue().getNumSymbols(), 0u);
}

} // namespace

namespace {

/// Where the op name is not registered every create twin answers a null
/// handle and builds nothing.
TEST(ConvolutionCreateTest, AnUnregisteredNameGivesANullHandle) {
  // A context of its own, in which nothing loads the brivel dialect. The fixtures used elsewhere
  // build these ops, so their context knows the names and could not show this case.
  TavrelContext context;
  context.allowUnregisteredDialects();
  Region region;
  Block& block = region.emplaceBlock();
  OpBuilder builder(&context);
  builder.setInsertionPointToEnd(&block);
  Location loc = UnknownLoc::get(&context);
  EXPECT_FALSE(Conv2DNhwcHwcfOp::create(builder, loc, TypeRange(), ValueRange(),
                                        ArrayRef<NamedAttribute>()));
  ImplicitLocOpBuilder implicit(loc, builder);
  EXPECT_FALSE(
      Conv2DNhwcHwcfQOp::create(implicit, TypeRange(), ValueRange(), ArrayRef<NamedAttribute>()));
  EXPECT_FALSE(
      Conv1DOp::create(builder, loc, TypeRange(), ValueRange(), ArrayRef<NamedAttribute>()));
  // Null handles alone would not rule out that an op had been created and left behind in the
  // block.
  EXPECT_TRUE(block.getOperations().empty());
}

} // namespace

namespace {

class ConvolutionPayloadTest : public kolt_test::KoltTest {};

/// Built from code there is no one to tell: the payload stops at the step
/// it cannot build, without a yield, and verification rejects the op.
TEST_F(ConvolutionPayloadTest, AnUnbuildablePayloadFailsVerification) {
  Type i1 = IntegerType::get(ctx(), 1);
  Value zeroPoint = value(i1);
  auto quantized =
      Conv2DNhwcHwcfQOp::create(builder, loc(),
                                ValueRange{value(tensor({1, 5, 5, 2}, i1)),
                                           value(tensor({3, 3, 2, 4}, i1)), zeroPoint, zeroPoint},
                                ValueRange(value(tensor({1, 3, 3, 4}, i1))));
  ASSERT_TRUE(quantized);
  // The region does have a block, unlike after the builder that takes a flat operand list:
  // building began and then stopped before the first op.
  Block& payload = quantized->getRegion(0).front();
  // The casts to i1 build nothing and the first subtraction is refused.
  EXPECT_TRUE(payload.empty());
  EXPECT_TRUE(failed(verify(quantized.getOperation())));

  // The twin accumulates booleans with and/or and verifies.
  auto twin = Conv2DNhwcHwcfOp::create(
      builder, loc(), ValueRange{value(tensor({1, 5, 5, 2}, i1)), value(tensor({3, 3, 2, 4}, i1))},
      ValueRange(value(tensor({1, 3, 3, 4}, i1))));
  // Without zero points there is nothing to subtract, so the payload of the twin is built through
  // to its yield.
  ASSERT_TRUE(twin);
  EXPECT_TRUE(isa<YieldOp>(&twin->getRegion(0).front().back()));
  // Drops what the rejected op reported, so that a failure below prints only the twin's own
  // messages.
  diags.clear();
  EXPECT_TRUE(succeeded(verify(twin.getOperation()))) << testing::PrintToString(diags.messages());
}

} // namespace
