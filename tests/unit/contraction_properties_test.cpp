//===- contraction_properties_test.cpp - Properties of the contraction ops ===//
//
// The dictionary forms of the matmul properties (plain and parsed), the
// inherent-attribute hooks and the adaptor check, and the single segment
// property of the named contractions.
//
//===----------------------------------------------------------------------===//

#include "coreops_test_support.h"

#include "tavrel/brivel/BrivelContractionOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace coreops_test;

namespace {

// Calls the property hooks of the matmul and dot ops directly on `Properties` records, without
// building an op, and compares both the outcome and the exact diagnostic text. The fixture adds a
// dictionary builder and the error callback that the hooks report through. Errors gather in state
// shared by the whole test, so a test that provokes several has to clear it before each one.
class ContractionPropertiesTest : public CoreOpsTest {
protected:
  // function_ref does not own its callable, so the lambda is kept in the `report` member. A
  // reference to a local lambda would dangle as soon as this returns.
  function_ref<InFlightDiagnostic()> reporter() {
    report = [this]() { return tavrel::emitError(loc()); };
    return report;
  }
  DictionaryAttr dict(ArrayRef<NamedAttribute> entries) {
    return DictionaryAttr::get(&context, entries);
  }
  std::function<InFlightDiagnostic()> report;
};

TEST_F(ContractionPropertiesTest, MatmulDictionaryConversion) {
  MatmulOp::Properties props;
  // Nonzero counts go in first, so that "kept" can be told from "reset to zero" below.
  props.operandSegmentSizes = {2, 1};
  // Without counts the conversion succeeds and keeps them.
  auto unsignedCast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  EXPECT_TRUE(succeeded(MatmulOp::setPropertiesFromAttr(
      props, dict({builder.getNamedAttr("cast", unsignedCast)}), reporter())));
  EXPECT_EQ(props.cast, unsignedCast);
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));

  struct Case {
    Attribute attr;
    const char* message;
  };
  Case cases[] = {
      {builder.getI64IntegerAttr(1), "expected DictionaryAttr to set properties"},
      {dict({builder.getNamedAttr("cast", builder.getI64IntegerAttr(1))}),
       "Invalid attribute `cast` in property conversion: 1 : i64"},
      {dict({builder.getNamedAttr("indexing_maps", builder.getI64IntegerAttr(2))}),
       "Invalid attribute `indexing_maps` in property conversion: 2 : i64"},
  };
  for (const Case& c : cases) {
    // Errors add up across calls. Without this the second case would find two of them.
    diags.clear();
    EXPECT_TRUE(failed(MatmulOp::setPropertiesFromAttr(props, c.attr, reporter()))) << c.message;
    ASSERT_EQ(errors().size(), 1u) << c.message;
    EXPECT_EQ(errors()[0], c.message);
  }
}

TEST_F(ContractionPropertiesTest, ParsedDictionaryKnowsNoSegmentKey) {
  MatmulOp::Properties props;
  EXPECT_TRUE(failed(MatmulOp::setPropertiesFromParsedAttr(
      props,
      dict({builder.getNamedAttr("operandSegmentSizes", builder.getDenseI32ArrayAttr({2, 1}))}),
      reporter())));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "unknown key 'operandSegmentSizes' when parsing properties dictionary");

  DotOp::Properties dotProps;
  // An empty dictionary is accepted: no key is mandatory for the dot op.
  EXPECT_TRUE(succeeded(DotOp::setPropertiesFromParsedAttr(dotProps, dict({}), reporter())));
}

TEST_F(ContractionPropertiesTest, InherentAttributes) {
  MatmulOp::Properties props;
  props.operandSegmentSizes = {2, 1};
  auto counts = MatmulOp::getInherentAttr(&context, props, "operand_segment_sizes");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts, Attribute(builder.getDenseI32ArrayAttr({2, 1})));
  // A segment array of the wrong length is ignored; a cast of the wrong
  // kind clears the field.
  MatmulOp::setInherentAttr(props, "operandSegmentSizes", builder.getDenseI32ArrayAttr({1, 2, 3}));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 2>{2, 1}));
  // A valid cast is stored first. With a null field from the start, the check after the bad set
  // would prove nothing.
  props.cast = TypeFnAttr::get(&context, TypeFn::cast_unsigned);
  MatmulOp::setInherentAttr(props, "cast", builder.getI64IntegerAttr(1));
  EXPECT_FALSE(props.cast);

  DotOp::Properties dotProps;
  // An empty optional means that the op has no attribute of this name, which differs from a known
  // attribute that is merely unset.
  EXPECT_FALSE(DotOp::getInherentAttr(&context, dotProps, "indexing_maps").has_value());
  EXPECT_FALSE(DotOp::getInherentAttr(&context, dotProps, "cast").has_value());
  EXPECT_TRUE(DotOp::getInherentAttr(&context, dotProps, "operand_segment_sizes").has_value());
}

TEST_F(ContractionPropertiesTest, AdaptorChecksTheMapElements) {
  MatmulOp::Properties props;
  props.indexing_maps = ArrayAttr::get(&context, {builder.getI64IntegerAttr(1)});
  // With no operands and no dictionary, only the record is left to check. Its array has the right
  // outer kind, so the failure comes from the integer element inside.
  MatmulOpAdaptor adaptor(ValueRange(), DictionaryAttr(), props);
  EXPECT_TRUE(failed(adaptor.verify(loc())));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0],
            "'brivel.matmul' op attribute 'indexing_maps' failed to satisfy constraint: AffineMap "
            "array attribute");
}

} // namespace
