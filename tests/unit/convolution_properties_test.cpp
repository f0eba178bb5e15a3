//===- convolution_properties_test.cpp - Properties of the convolutions ---===//
//
// Over every strided convolution: the tolerant and the strict dictionary
// conversions, the legacy segment key, the hash, the inherent-attribute
// hooks, and the bytecode layouts below and from version 6, both as the
// exact sequence of stream calls and through a real write and read. The
// plain convolutions keep only their counts.
//
//===----------------------------------------------------------------------===//

#include "bytecode_round_trip.h"
#include "bytecode_test_support.h"
#include "convolution_test_support.h"

#include "quarn/raw_ostream.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/OpBuilder.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace convolution_test;

namespace {

// Takes the property record of a convolution through its conversions: from and to a dictionary, by
// single attribute name, and through bytecode. Tests call the static hooks on records made by
// `record()` and check the return value, the diagnostic and what the record holds afterwards. For
// bytecode they look at the sequence of stream calls, and also parse a small module, write it at
// version 5 or 6, read it back and compare the records. The hooks report through a callback into
// the shared `diags`, which is cleared between failures because `only()` is used to fetch a single
// message.
template <typename OpT> class StridedPropertiesTest : public ConvolutionTest<OpT> {
protected:
  using Props = typename OpT::Properties;
  std::function<InFlightDiagnostic()> report = [this]() { return tavrel::emitError(this->loc()); };
  Props record(DenseIntElementsAttr strides, DenseIntElementsAttr dilations,
               std::array<int32_t, 2> counts) {
    Props props;
    props.strides = strides;
    props.dilations = dilations;
    props.operandSegmentSizes = counts;
    return props;
  }
};
TYPED_TEST_SUITE(StridedPropertiesTest, StridedConvolutionOps);

TYPED_TEST(StridedPropertiesTest, TolerantDictionaryConversion) {
  auto strides = this->splat(2), dilations = this->splat(3);
  // Four inputs and one output, also for ops that take just two inputs. The conversion does not
  // compare the counts with the op, so the same values work for every type in the list.
  auto counts = this->i32Array({4, 1});
  // The legacy key answers only when the current one is absent.
  auto props = this->record({}, {}, {0, 0});
  // The unknown key `unrelated` is passed over without an error. The parsed form tested further
  // down refuses such a key.
  ASSERT_TRUE(succeeded(TypeParam::setPropertiesFromAttr(
      props, this->dict({{"operand_segment_sizes", counts}, {"unrelated", this->str("x")}}),
      this->report)));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{4, 1}));
  // Both keys are present with different counts. {2, 1} is stored and {7, 7} has no effect.
  ASSERT_TRUE(succeeded(TypeParam::setPropertiesFromAttr(
      props,
      this->dict({{"operandSegmentSizes", this->i32Array({2, 1})},
                  {"operand_segment_sizes", this->i32Array({7, 7})}}),
      this->report)));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  // No key at all changes nothing.
  ASSERT_TRUE(succeeded(TypeParam::setPropertiesFromAttr(props, this->dict({}), this->report)));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));

  // The dictionary form holds what is set, and converts back to the same handles.
  auto full = this->record(strides, dilations, {4, 1});
  // The three entries are dilations, strides and the counts. The counts are written under the
  // current key only, so the legacy key matters just for reading.
  auto dict = cast<DictionaryAttr>(TypeParam::getPropertiesAsAttr(this->ctx(), full));
  EXPECT_EQ(dict.size(), 3u);
  EXPECT_FALSE(dict.get("operand_segment_sizes"));
  EXPECT_EQ(dict.get("operandSegmentSizes"), Attribute(counts));
  auto back = this->record({}, {}, {0, 0});
  ASSERT_TRUE(succeeded(TypeParam::setPropertiesFromAttr(back, dict, this->report)));
  EXPECT_TRUE(back == full);

  // Failures stop at once and keep what was stored before.
  struct Case {
    Attribute attr;
    std::string message;
    bool keepsStrides, keepsCounts;
  };
  // The second case shows the order: `dilations` is bad, and neither the valid strides nor the
  // valid counts next to it get stored, so dilations are converted first. The third shows that the
  // counts come after the strides.
  Case cases[] = {
      {this->intAttr(1), "expected DictionaryAttr to set properties", true, true},
      {this->dict({{"dilations", this->intAttr(5)},
                   {"strides", strides},
                   {"operandSegmentSizes", counts}}),
       "Invalid attribute `dilations` in property conversion: 5 : i64", true, true},
      {this->dict({{"strides", this->str("s")}, {"operandSegmentSizes", counts}}),
       "Invalid attribute `strides` in property conversion: \"s\"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Strides of 7 and counts of {9, 9} occur in no case, so anything that a failing conversion
    // stored would be noticed.
    auto kept = this->record(this->splat(7), {}, {9, 9});
    this->diags.clear();
    EXPECT_TRUE(failed(TypeParam::setPropertiesFromAttr(kept, c.attr, this->report)));
    EXPECT_EQ(this->diags.only(), c.message);
    EXPECT_EQ(kept.strides, this->splat(7));
    EXPECT_EQ(kept.operandSegmentSizes, (std::array<int32_t, 2>{9, 9}));
  }
  // A bad count value is reported behind the segment prefix.
  this->diags.clear();
  EXPECT_TRUE(failed(TypeParam::setPropertiesFromAttr(
      props, this->dict({{"operandSegmentSizes", this->str("two")}}), this->report)));
  std::string message = this->diags.only();
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test. The rest of the text is left open.
  EXPECT_EQ(message.rfind("for `operandSegmentSizes`: ", 0), 0u) << message;
}

TYPED_TEST(StridedPropertiesTest, StrictParsedDictionary) {
  auto strides = this->splat(2);
  auto props = this->record({}, {}, {0, 0});
  ASSERT_TRUE(succeeded(TypeParam::setPropertiesFromParsedAttr(
      props, this->dict({{"strides", strides}}), this->report)));
  EXPECT_EQ(props.strides, strides);

  struct Case {
    Attribute attr;
    std::string message;
  };
  // Neither spelling of the segment key is accepted, even with well-formed counts: in the textual
  // form the counts follow from the `ins` and `outs` groups. One unknown key such as `tag` fails
  // the dictionary although the strides beside it are valid.
  Case cases[] = {
      {this->str("x"), "expected DictionaryAttr to set properties"},
      {this->dict({{"operandSegmentSizes", this->i32Array({2, 1})}}),
       "unknown key 'operandSegmentSizes' when parsing properties dictionary"},
      {this->dict({{"operand_segment_sizes", this->i32Array({2, 1})}}),
       "unknown key 'operand_segment_sizes' when parsing properties dictionary"},
      {this->dict({{"strides", strides}, {"tag", this->intAttr(1)}}),
       "unknown key 'tag' when parsing properties dictionary"},
      // Strides are read before dilations here.
      {this->dict({{"dilations", this->intAttr(1)}, {"strides", this->intAttr(2)}}),
       "Invalid attribute `strides` in property conversion: 2 : i64"},
      {this->dict({{"dilations", this->intAttr(1)}, {"strides", strides}}),
       "Invalid attribute `dilations` in property conversion: 1 : i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto fresh = this->record({}, {}, {0, 0});
    this->diags.clear();
    EXPECT_TRUE(failed(TypeParam::setPropertiesFromParsedAttr(fresh, c.attr, this->report)));
    EXPECT_EQ(this->diags.only(), c.message);
  }
}

TYPED_TEST(StridedPropertiesTest, HashAndInherentAttributes) {
  auto strides = this->splat(2), dilations = this->splat(3);
  auto a = this->record(strides, dilations, {2, 1});
  // Made by separate calls instead of reusing the handles of `a`. The hashes still agree, because
  // equal attributes of one context share one handle.
  auto b = this->record(this->splat(2), this->splat(3), {2, 1});
  EXPECT_EQ(TypeParam::computePropertiesHash(a), TypeParam::computePropertiesHash(b));
  // The hash depends on position, not just on the set of values. {2, 1} differs from {1, 2}, and
  // exchanging strides and dilations changes it too.
  EXPECT_NE(TypeParam::computePropertiesHash(a),
            TypeParam::computePropertiesHash(this->record(strides, dilations, {1, 2})));
  EXPECT_NE(TypeParam::computePropertiesHash(a),
            TypeParam::computePropertiesHash(this->record(dilations, strides, {2, 1})));
  // Records of different members with the same handles hash alike.
  Conv2DNhwcHwcfOp::Properties other;
  other.strides = strides;
  other.dilations = dilations;
  other.operandSegmentSizes = {2, 1};
  EXPECT_EQ(TypeParam::computePropertiesHash(a), Conv2DNhwcHwcfOp::computePropertiesHash(other));

  auto fresh = this->record({}, {}, {2, 1});
  // There are two kinds of "nothing" here. A known but unset attribute answers with an optional
  // that holds a null attribute, while an unknown name answers with an empty optional, so a caller
  // has to test both levels.
  std::optional<Attribute> unset = TypeParam::getInherentAttr(this->ctx(), fresh, "dilations");
  ASSERT_TRUE(unset.has_value());
  EXPECT_FALSE(*unset);
  EXPECT_EQ(TypeParam::getInherentAttr(this->ctx(), fresh, "operand_segment_sizes"),
            std::optional<Attribute>(this->i32Array({2, 1})));
  // One letter short of `strides`: names are matched whole, not by prefix.
  EXPECT_FALSE(TypeParam::getInherentAttr(this->ctx(), fresh, "stride").has_value());
  EXPECT_FALSE(TypeParam::getInherentAttr(this->ctx(), fresh, "memoized").has_value());

  // setInherentAttr: a wrong kind clears, wrong counts are ignored.
  TypeParam::setInherentAttr(fresh, "strides", strides);
  EXPECT_EQ(fresh.strides, strides);
  TypeParam::setInherentAttr(fresh, "strides", this->str("x"));
  EXPECT_FALSE(fresh.strides);
  // Wrong length, wrong element width and null, in that order. None of them touches the counts, so
  // one check after all three is enough. Unlike strides, the counts have no null state that a bad
  // value could reset them to.
  TypeParam::setInherentAttr(fresh, "operandSegmentSizes", this->i32Array({1, 2, 3}));
  TypeParam::setInherentAttr(fresh, "operandSegmentSizes", this->i64Array({5, 5}));
  TypeParam::setInherentAttr(fresh, "operandSegmentSizes", Attribute());
  EXPECT_EQ(fresh.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  // The legacy spelling works for setting as well as for getting.
  TypeParam::setInherentAttr(fresh, "operand_segment_sizes", this->i32Array({4, 1}));
  EXPECT_EQ(fresh.operandSegmentSizes, (std::array<int32_t, 2>{4, 1}));

  NamedAttrList list;
  TypeParam::populateInherentAttrs(this->ctx(), a, list);
  std::vector<std::string> names;
  for (const NamedAttribute& attr : list)
    names.push_back(attr.getName().getValue().str());
  // The order is fixed, with dilations before strides. The strided builder hands them over the
  // other way round, so code must not rely on one order for both.
  EXPECT_EQ(names, (std::vector<std::string>{"dilations", "strides", "operandSegmentSizes"}));
}

TYPED_TEST(StridedPropertiesTest, InherentAttributeCheckTakesDilationsFirst) {
  using Info = typename TestFixture::Info;
  OperationName opName(TypeParam::getOperationName(), this->ctx());
  // Clears the old messages first, so that each call is judged by its own diagnostic.
  auto check = [&](std::initializer_list<NamedAttribute> attrs) {
    NamedAttrList list(ArrayRef<NamedAttribute>(attrs.begin(), attrs.size()));
    this->diags.clear();
    return TypeParam::verifyInherentAttrs(opName, list, this->report);
  };
  auto wrong = this->splat(1, Info::rank + 1);
  std::string shape = TestFixture::shapeText();
  EXPECT_TRUE(succeeded(check({this->named("strides", this->splat(1))})));
  // The counts are not examined by this hook, so even a string passes. A malformed value is caught
  // when the dictionary is converted into the record.
  EXPECT_TRUE(succeeded(check({this->named("operandSegmentSizes", this->str("unchecked"))})));
  EXPECT_TRUE(failed(check({this->named("strides", wrong)})));
  EXPECT_EQ(this->diags.only(), "attribute 'strides' failed to satisfy constraint: " + shape);
  // Both attributes are faulty and dilations is the one reported. The adaptor and the op's own
  // check report strides first, so the expected text depends on which check runs.
  EXPECT_TRUE(failed(check(
      {this->named("strides", wrong), this->named("dilations", this->splat(1, Info::rank, 32))})));
  EXPECT_EQ(this->diags.only(), "attribute 'dilations' failed to satisfy constraint: " + shape);
}

TYPED_TEST(StridedPropertiesTest, BytecodeLayoutPerVersion) {
  auto strides = this->splat(2);
  TypeParam op = this->build();
  // Only strides are set, so one log shows both an absent and a present optional.
  op.setStridesAttr(strides);
  auto write = [&](int64_t version) {
    // The writer records the stream calls instead of bytes, so a mismatch shows which field moved.
    kolt_test::RecordingWriter writer(version);
    op.writeProperties(writer);
    return writer.log;
  };
  std::string counts =
      "attr " + kolt_test::KoltTest::text(this->i32Array({int32_t(TestFixture::Info::inputs), 1}));
  std::string stridesText = "optional " + kolt_test::KoltTest::text(strides);
  using Log = std::vector<std::string>;
  // Below version 6 the counts are an attribute between dilations and strides. From version 6 they
  // come after strides and begin with a varint. The stream carries no field names, so reader and
  // writer have to keep exactly the same order for each version.
  EXPECT_EQ(write(5), (Log{"optional absent", counts, stridesText}));
  Log v6 = write(6);
  // Guards the indexing below. Only the start of the third entry is compared, since the form of
  // the counts past the first varint is not the point here.
  ASSERT_GE(v6.size(), 3u);
  EXPECT_EQ(v6[0], "optional absent");
  EXPECT_EQ(v6[1], stridesText);
  EXPECT_EQ(v6[2].rfind("varint", 0), 0u);

  // Reading a version-5 stream: one count sets the inputs only, three fail.
  using Item = kolt_test::ScriptedReader::Item;
  {
    // The script holds absent dilations, a counts array of length one, and strides. A short array
    // fills the record from the front and leaves the rest at zero, so {3} becomes {3, 0} without
    // an error.
    kolt_test::ScriptedReader reader(this->ctx(), 5,
                                     {Item(Attribute()), Item(this->i32Array({3})), Item(strides)});
    OperationState state(this->loc(), TypeParam::getOperationName());
    ASSERT_TRUE(succeeded(TypeParam::readProperties(reader, state)));
    auto& props = state.getOrAddProperties<typename TypeParam::Properties>();
    EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{3, 0}));
    EXPECT_EQ(props.strides, strides);
    EXPECT_FALSE(props.dilations);
    // Leftover items would mean that the reader takes fewer fields than the layout has.
    EXPECT_TRUE(reader.consumedAll());
  }
  {
    // Three counts do not fit into the two slots of the record, so reading stops there, which is
    // why the script needs no entry for strides. Dilations were read before the failure and stay
    // in the record, so a failed read can leave it partly filled.
    kolt_test::ScriptedReader reader(this->ctx(), 5,
                                     {Item(this->splat(4)), Item(this->i32Array({1, 2, 3}))});
    OperationState state(this->loc(), TypeParam::getOperationName());
    this->diags.clear();
    EXPECT_TRUE(failed(TypeParam::readProperties(reader, state)));
    EXPECT_EQ(this->diags.only(), "size mismatch for operand/result_segment_size");
    auto& props = state.getOrAddProperties<typename TypeParam::Properties>();
    EXPECT_EQ(props.dilations, this->splat(4));
    EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{0, 0}));
  }
}

/// A module holding one `OpT` on placeholder operands, with `attrs` (text
/// of an attribute dictionary, or empty); parsed without verification.
template <typename OpT>
OwningOpRef<Operation*> parseModule(TavrelContext* ctx, const std::string& attrs) {
  // The text wraps the op in a `func.func`, so this dialect has to be loaded before parsing.
  ctx->getOrLoadDialect<func::FuncDialect>();
  std::string types = "tensor<4x4xf32>, tensor<2x2xf32>";
  std::string values = "%i, %f";
  // Inputs after the first two are zero points and all use the same `%z`. Four inputs give `%i,
  // %f, %z, %z`. The function declares `%z` in any case, and it simply stays unused for ops with
  // two inputs.
  for (unsigned i = 2; i < ConvInfo<OpT>::inputs; ++i) {
    types += ", i32";
    values += ", %z";
  }
  std::string text = "func.func @f(%i: tensor<4x4xf32>, %f: tensor<2x2xf32>, %z: i32, "
                     "%o: tensor<3x3xf32>) {\n  %0 = " +
                     OpT::getOperationName().str() + " " + attrs + " ins(" + values + " : " +
                     types + ") outs(%o : tensor<3x3xf32>) -> tensor<3x3xf32>\n  func.return\n}\n";
  // The same rank-2 tensors serve every op, including those whose maps need another rank, such as
  // a 2-D convolution with batch and channels. Verification would refuse such a module.
  ParserConfig config(ctx, /*verifyAfterParse=*/false);
  return parseSourceString(text, config);
}

// Answers a null op when `root` is null, as after a failed parse, so callers can assert on the
// result alone. With several matches the last one visited wins; the modules here hold one.
template <typename OpT> OpT findOp(Operation* root) {
  OpT found;
  if (root)
    root->walk([&](OpT op) { found = op; });
  return found;
}

/// `root` written at `version` and read back, unverified.
OwningOpRef<Operation*> throughBytecode(TavrelContext* ctx, Operation* root, int64_t version) {
  return bytecode_test::throughBytecode(root, version, ctx, /*verifyAfterParse=*/false);
}

TYPED_TEST(StridedPropertiesTest, SurvivesBytecodeAtVersions5And6) {
  // The rank goes into the tensor type, because the property constraint wants one element per
  // spatial dimension. For rank 2 the text reads `dense<3> : tensor<2xi64>`.
  std::string dims = std::to_string(TestFixture::Info::rank);
  std::string set = "{dilations = dense<3> : tensor<" + dims +
                    "xi64>, strides = dense<2> : tensor<" + dims + "xi64>}";
  for (int64_t version : {5, 6}) {
    // The empty string is the case with neither attribute set. It shows that unset fields come
    // back unset and are not turned into stored ones.
    for (const std::string& attrs : {std::string(), set}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " " << attrs);
      OwningOpRef<Operation*> module = parseModule<TypeParam>(this->ctx(), attrs);
      TypeParam op = findOp<TypeParam>(module.get());
      ASSERT_TRUE(op) << testing::PrintToString(this->diags.messages());
      OwningOpRef<Operation*> read = throughBytecode(this->ctx(), module.get(), version);
      TypeParam back = findOp<TypeParam>(read.get());
      ASSERT_TRUE(back);
      // Both modules live in the same context, so comparing attribute handles is meaningful.
      EXPECT_TRUE(back.getProperties() == op.getProperties());
      // Equality alone would also hold if the parser had dropped the attributes on both sides.
      // This pins down that they were present exactly when the text named them.
      EXPECT_EQ(bool(back.getProperties().strides), !attrs.empty());
      EXPECT_EQ(back.getProperties().operandSegmentSizes,
                (std::array<int32_t, 2>{int32_t(TestFixture::Info::inputs), 1}));
    }
  }
}

template <typename OpT> class PlainPropertiesTest : public ConvolutionTest<OpT> {};
using PlainConvolutionOps = ::testing::Types<Conv1DOp, Conv2DOp, Conv3DOp>;
TYPED_TEST_SUITE(PlainPropertiesTest, PlainConvolutionOps);

TYPED_TEST(PlainPropertiesTest, OnlyTheCounts) {
  std::function<InFlightDiagnostic()> report = [this]() { return tavrel::emitError(this->loc()); };
  typename TypeParam::Properties props;
  // An integer under `strides` would fail the conversion of a strided op. Here there is no such
  // field, so it is skipped like any unknown key, while the legacy segment key is still read.
  EXPECT_TRUE(succeeded(TypeParam::setPropertiesFromAttr(
      props,
      this->dict(
          {{"operand_segment_sizes", this->i32Array({2, 1})}, {"strides", this->intAttr(1)}}),
      report)));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  auto dict = cast<DictionaryAttr>(TypeParam::getPropertiesAsAttr(this->ctx(), props));
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_FALSE(TypeParam::getInherentAttr(this->ctx(), props, "strides").has_value());
  EXPECT_TRUE(succeeded(TypeParam::setPropertiesFromParsedAttr(props, this->dict({}), report)));
  EXPECT_TRUE(failed(TypeParam::setPropertiesFromParsedAttr(
      props, this->dict({{"operandSegmentSizes", this->i32Array({2, 1})}}), report)));
  // Nothing before this call reports an error, so no clear is needed for `only()` to find one
  // message.
  EXPECT_EQ(this->diags.only(),
            "unknown key 'operandSegmentSizes' when parsing properties dictionary");
  NamedAttribute anything = this->named("strides", this->str("anything"));
  NamedAttrList list{ArrayRef<NamedAttribute>(anything)};
  // A string under `strides` passes, because there is no constraint for a name that the op does
  // not have.
  EXPECT_TRUE(succeeded(TypeParam::verifyInherentAttrs(
      OperationName(TypeParam::getOperationName(), this->ctx()), list, report)));

  // One parsed module is written at both versions. The counts {2, 1} come from its `ins` and
  // `outs` groups, and both layouts have to bring them back.
  OwningOpRef<Operation*> module = parseModule<TypeParam>(this->ctx(), "");
  for (int64_t version : {5, 6}) {
    OwningOpRef<Operation*> read = throughBytecode(this->ctx(), module.get(), version);
    TypeParam back = findOp<TypeParam>(read.get());
    ASSERT_TRUE(back) << version;
    EXPECT_EQ(back.getProperties().operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  }
}

} // namespace
