//===- ops_properties_test.cpp - Properties and attribute access rules ----===//

#include "ops_TestDialect.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Checks how an op's attributes divide between a typed record and a dictionary of discardable
// attributes, and how registration describes an op class. The fixture gives each test a fresh
// TestIR with three constants. Ops are built through the typed `create` or from an OperationState
// that carries an attribute list, a properties attribute or a record; the tests then read the
// outcome back through the record and the generic accessors. Tests that expect errors install a
// CapturingDiagnosticHandler before the failing calls, so that messages can be counted. The last
// tests edit operand groups whose sizes live in the record.
struct OpsProperties : ::testing::Test {
  TestIR ir;
  Value in0, in1, out0;

  void SetUp() override {
    in0 = ir.constant(1);
    in1 = ir.constant(2);
    out0 = ir.constant(3);
  }
  // The type is fixed to i32, and the tests compare results with a freshly made attribute, so they
  // rely on equal type and value giving equal attributes.
  IntegerAttr intAttr(int64_t v) { return IntegerAttr::get(ir.i32(), v); }
  StringAttr str(StringRef s) { return StringAttr::get(&ir.ctx, s); }
  // Puts in0 and in1 in group 0 and out0 in group 1, so the op starts with three operands, segment
  // counts {2, 1} and `k` = 4. Several tests depend on exactly these numbers.
  SegmentedOp makeSegmented() {
    SegmentedOp op = ir.b.create<SegmentedOp>(ir.loc(), ValueRange({in0, in1}), ValueRange(out0));
    op->setAttr("k", intAttr(4));
    return op;
  }
};

TEST_F(OpsProperties, RegistrationCarriesAttributeNamesAndSizes) {
  auto info = RegisteredOperationName::lookup("test.seg", &ir.ctx);
  ASSERT_TRUE(info.has_value());
  ArrayRef<StringAttr> names = info->getAttributeNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].getValue(), "k");
  EXPECT_EQ(names[1].getValue(), "operandSegmentSizes");
  EXPECT_EQ(info->getPropertiesByteSize(), sizeof(SegmentedOp::Properties));
  EXPECT_EQ(info->getTypeID(), TypeID::get<SegmentedOp>());
  // Lookup by class id and lookup by name must lead to the same registration.
  auto byID = RegisteredOperationName::lookup(TypeID::get<SegmentedOp>(), &ir.ctx);
  ASSERT_TRUE(byID.has_value());
  EXPECT_EQ(*byID, *info);
  EXPECT_TRUE(info->hasTrait<OpTrait::AttrSizedOperandSegments>());
  EXPECT_FALSE(info->hasTrait<OpTrait::OneRegion>());

  // Registration order within the dialect.
  ArrayRef<RegisteredOperationName> ops = ir.dialect->getRegisteredOperations();
  // A lower bound, because only the first two positions are pinned. Registering another op ahead
  // of `test.const` or `test.add` would break the checks below.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0].getStringRef(), "test.const");
  EXPECT_EQ(ops[1].getStringRef(), "test.add");
}

TEST_F(OpsProperties, TraitQueriesSeeDeclaredAndImpliedTraits) {
  auto region = RegisteredOperationName::lookup("test.region", &ir.ctx);
  ASSERT_TRUE(region.has_value());
  struct Case {
    const char* trait;
    TypeID id;
    bool expected;
  };
  // The rows cover traits from the declared list, traits that come in only through another trait,
  // and traits the op lacks. The last row passes the id of an op class, which must simply answer
  // false.
  const Case cases[] = {
      {"declared first", getTraitID<OpTrait::OneRegion>(), true},
      {"declared last", getTraitID<DoubleCountInterface::Trait>(), true},
      {"declared", getTraitID<OpTrait::VariadicOperands>(), true},
      // Implied by SingleBlockImplicitTerminator<YieldOp>::Impl.
      {"implied", getTraitID<OpTrait::SingleBlock>(), true},
      {"implied", getTraitID<OpTrait::HasImplicitTerminator>(), true},
      {"absent", getTraitID<OpTrait::IsolatedFromAbove>(), false},
      {"absent", getTraitID<OpTrait::AttrSizedOperandSegments>(), false},
      {"not a trait", TypeID::get<SegmentedOp>(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(region->hasTrait(c.id), c.expected) << c.trait;
}

TEST_F(OpsProperties, RegistrationDetectsTheHooksAClassHas) {
  auto module = RegisteredOperationName::lookup("builtin.module", &ir.ctx);
  auto add = RegisteredOperationName::lookup("test.add", &ir.ctx);
  auto fold2 = RegisteredOperationName::lookup("test.fold2", &ir.ctx);
  auto plain = RegisteredOperationName::lookup("test.plain", &ir.ctx);
  // All four lookups are checked together because each optional is dereferenced below.
  ASSERT_TRUE(module && add && fold2 && plain);
  EXPECT_TRUE(module->hasParseHook());
  EXPECT_TRUE(module->hasPrintHook());
  EXPECT_FALSE(add->hasParseHook());
  EXPECT_FALSE(add->hasPrintHook());
  EXPECT_TRUE(add->hasFoldHook());
  EXPECT_TRUE(fold2->hasFoldHook());
  EXPECT_FALSE(plain->hasFoldHook());

  // verifyInherentAttrs forwards to the class's hook (the module's checks
  // sym_name), and succeeds for classes without one.
  NamedAttrList attrs;
  attrs.append("sym_name", intAttr(1));
  CapturingDiagnosticHandler diags(&ir.ctx);
  auto emitter = [&]() { return emitError(ir.loc()); };
  EXPECT_TRUE(failed(module->verifyInherentAttrs(attrs, emitter)));
  EXPECT_TRUE(succeeded(plain->verifyInherentAttrs(attrs, emitter)));
  // Two calls, one diagnostic: the module's hook fails on the integer `sym_name` and reports it,
  // while `plain` succeeds on the same list and adds nothing.
  EXPECT_EQ(diags.size(), 1u);
}

TEST_F(OpsProperties, FoldHooksInBothForms) {
  OperationState state(ir.loc(), "test.fold2");
  state.addOperands({in0, in1});
  state.addTypes({ir.i32(), ir.i32()});
  Operation* op = ir.b.create(state);
  SmallVector<OpFoldResult> results;
  // With neither marker attribute on the op, the hook declines to fold.
  EXPECT_TRUE(failed(op->fold({}, results)));
  op->setDiscardableAttr("test.fold_in_place", UnitAttr::get(&ir.ctx));
  EXPECT_TRUE(succeeded(op->fold({}, results)));
  // Success with no results means the op was changed in place instead of being replaced. The
  // change here is that the hook takes its marker off, so the same fold can't succeed twice on one
  // marker.
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(op->getDiscardableAttr("test.fold_in_place"));
  op->setDiscardableAttr("test.fold_to_operands", UnitAttr::get(&ir.ctx));
  EXPECT_TRUE(succeeded(op->fold({}, results)));
  // A fold that replaces the op yields one entry per result. `results` was still empty from the
  // in-place fold, so no clearing was needed before this call.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].dyn_cast<Value>(), in1);

  // Single-result form: an attribute, a value, or nothing.
  AddOp add = ir.b.create<AddOp>(ir.loc(), in0, in1);
  // Drops the two entries of the previous fold, since the checks below read `results[0]`.
  results.clear();
  Attribute one = intAttr(1), two = intAttr(2), zero = intAttr(0);
  Attribute constants[] = {one, two};
  ASSERT_TRUE(succeeded(add->fold(constants, results)));
  EXPECT_EQ(results[0].dyn_cast<Attribute>(), intAttr(3));
  results.clear();
  // A null entry means that the operand's constant is not known. With x + 0 the fold can still
  // answer the value in0 itself, without knowing what it holds.
  Attribute withZero[] = {Attribute(), zero};
  ASSERT_TRUE(succeeded(add->fold(withZero, results)));
  EXPECT_EQ(results[0].dyn_cast<Value>(), in0);
  results.clear();
  // Both operands are defined by constants in the IR, yet the fold fails: it goes by the
  // attributes passed in, not by the defining ops.
  Attribute none[] = {Attribute(), Attribute()};
  EXPECT_TRUE(failed(add->fold(none, results)));

  // Unregistered ops never fold.
  OperationState unknown(ir.loc(), "other.op");
  EXPECT_TRUE(failed(ir.b.create(unknown)->fold({}, results)));
}

TEST_F(OpsProperties, CreationMovesInherentAttributesIntoTheRecord) {
  OperationState state(ir.loc(), "test.seg");
  state.addOperands({in0, out0});
  // First occurrence wins; null values are ignored; unknown names stay
  // discardable.
  state.addAttribute("k", intAttr(1));
  // This duplicate is dropped altogether. It neither overwrites the 1 in the record nor ends up
  // among the discardable attributes.
  state.addAttribute("k", intAttr(2));
  state.addAttribute("test.ok", Attribute());
  state.addAttribute("test.ok", UnitAttr::get(&ir.ctx));
  // One operand per group, matching the two operands in0 and out0.
  state.addAttribute("operandSegmentSizes", DenseI32ArrayAttr::get(&ir.ctx, {1, 1}));
  state.addAttribute("other", str("x"));
  Operation* op = ir.b.create(state);
  auto seg = cast<SegmentedOp>(op);
  EXPECT_EQ(seg.getProperties().k, intAttr(1));
  EXPECT_EQ(seg.getProperties().operandSegmentSizes[0], 1);
  EXPECT_EQ(seg.getProperties().operandSegmentSizes[1], 1);
  DictionaryAttr discardable = op->getDiscardableAttrDictionary();
  // Of the six entries added, `k` = 1 and the segment sizes went to the record, the second `k` and
  // the null `test.ok` were dropped, and the unit `test.ok` and `other` remain.
  EXPECT_EQ(discardable.size(), 2u);
  EXPECT_TRUE(discardable.contains("test.ok"));
  EXPECT_TRUE(discardable.contains("other"));
  EXPECT_FALSE(discardable.contains("k"));
}

// Past the length where names are scanned, the first occurrence still wins,
// for inherent and discardable names alike; a list of inherent names only
// leaves the op the empty dictionary an op made without attributes has.
TEST_F(OpsProperties, LongListsAndInherentOnlyListsRouteLikeShortOnes) {
  OperationState state(ir.loc(), "test.seg");
  state.addOperands({in0, out0});
  state.addAttribute("k", intAttr(1));
  // Adds d0 to d9 twice, first with 100 to 109 and then with 110 to 119. The first round must win,
  // so d3 ends as 103 and not 113, and ten names remain.
  for (int i = 0; i < 20; ++i)
    state.addAttribute("d" + std::to_string(i % 10), intAttr(100 + i));
  state.addAttribute("k", intAttr(2));
  state.addAttribute("operandSegmentSizes", DenseI32ArrayAttr::get(&ir.ctx, {1, 1}));
  Operation* op = ir.b.create(state);
  EXPECT_EQ(cast<SegmentedOp>(op).getProperties().k, intAttr(1));
  DictionaryAttr discardable = op->getDiscardableAttrDictionary();
  EXPECT_EQ(discardable.size(), 10u);
  EXPECT_EQ(discardable.get("d3"), intAttr(103));
  EXPECT_FALSE(discardable.contains("k"));

  OperationState inherentOnly(ir.loc(), "test.seg");
  inherentOnly.addOperands({in0, out0});
  inherentOnly.addAttribute("k", intAttr(3));
  inherentOnly.addAttribute("operandSegmentSizes", DenseI32ArrayAttr::get(&ir.ctx, {1, 1}));
  Operation* plain = ir.b.create(inherentOnly);
  // Same op and operands with no attributes at all, used only for its dictionary, which must equal
  // that of the op whose list held inherent names alone.
  OperationState bare(ir.loc(), "test.seg");
  bare.addOperands({in0, out0});
  EXPECT_EQ(cast<SegmentedOp>(plain).getProperties().k, intAttr(3));
  EXPECT_EQ(plain->getDiscardableAttrDictionary(),
            ir.b.create(bare)->getDiscardableAttrDictionary());
  EXPECT_TRUE(plain->getDiscardableAttrDictionary().empty());
}

TEST_F(OpsProperties, ListEntriesOverrideThePropertiesAttribute) {
  OperationState state(ir.loc(), "test.seg");
  NamedAttrList props;
  props.append("k", intAttr(10));
  props.append("operandSegmentSizes", DenseI32ArrayAttr::get(&ir.ctx, {0, 0}));
  // Sets `k` = 10 through the properties attribute while the list below says 20. The list is
  // applied on top, so 20 is what the record ends up with. The sizes {0, 0} fit an op without
  // operands.
  state.propertiesAttr = props.getDictionary(&ir.ctx);
  state.addAttribute("k", intAttr(20));
  Operation* op = ir.b.create(state);
  EXPECT_EQ(cast<SegmentedOp>(op).getProperties().k, intAttr(20));
}

TEST_F(OpsProperties, StateRecordIsCopiedIntoTheOp) {
  SegmentedOp::Properties record;
  record.k = intAttr(7);
  // Group 0 is empty and group 1 holds out0, the single operand added below.
  record.operandSegmentSizes = {0, 1};
  OperationState state(ir.loc(), "test.seg");
  state.addOperands(out0);
  state.useProperties(record);
  Operation* op = ir.b.create(state);
  // Changes the caller's record after the op exists. If the op shared it instead of holding a
  // copy, the next check would read 8.
  record.k = intAttr(8);
  EXPECT_EQ(cast<SegmentedOp>(op).getProperties().k, intAttr(7));

  // getOrAddProperties creates a default record owned by the state.
  OperationState owned(ir.loc(), "test.seg");
  // The reference points at the record inside the state, so the write to `fresh.k` below is what
  // `create` picks up. A default record has a null `k` and zero counts.
  SegmentedOp::Properties& fresh = owned.getOrAddProperties<SegmentedOp::Properties>();
  EXPECT_FALSE(fresh.k);
  EXPECT_EQ(fresh.operandSegmentSizes[0], 0);
  fresh.k = intAttr(3);
  Operation* op2 = ir.b.create(owned);
  EXPECT_EQ(cast<SegmentedOp>(op2).getProperties().k, intAttr(3));
}

TEST_F(OpsProperties, AttributeAccessTriesInherentFirst) {
  SegmentedOp op = makeSegmented();
  // A present null inherent answer ends the lookup.
  op->setDiscardableAttr("k", intAttr(99));
  // `k` now has a value only in the dictionary. getAttr must still answer null and not fall
  // through to 99, because the name belongs to the record even when its field is empty.
  op.getProperties().k = IntegerAttr();
  EXPECT_FALSE(op->getAttr("k"));
  EXPECT_EQ(op->getDiscardableAttr("k"), intAttr(99));
  op.getProperties().k = intAttr(4);
  EXPECT_EQ(op->getAttr("k"), intAttr(4));
  // Takes out the planted duplicate. Left in place, it would make the check below that the
  // dictionary lacks `k` fail.
  op->removeDiscardableAttr("k");

  // Inherent names route to the record; others to the dictionary.
  op->setAttr("k", intAttr(5));
  EXPECT_EQ(op.getProperties().k, intAttr(5));
  EXPECT_FALSE(op->getDiscardableAttrDictionary().contains("k"));
  op->setAttr("note", str("n"));
  EXPECT_EQ(op->getDiscardableAttr("note"), str("n"));
  EXPECT_EQ(op->getAttr("note"), str("n"));

  // Inherent for unknown names is absent; for the op's names present.
  EXPECT_FALSE(op->getInherentAttr("note").has_value());
  // The optional tells whether the name is one of the op's own; the attribute inside it may still
  // be null, as it was for `k` above.
  EXPECT_TRUE(op->getInherentAttr("k").has_value());
  EXPECT_TRUE(op->getInherentAttr("operandSegmentSizes").has_value());

  // The merged dictionary is in name order and holds both kinds.
  DictionaryAttr all = op->getAttrDictionary();
  // Two names from the record and one from the dictionary. `note` sorts between `k` and
  // `operandSegmentSizes`, so the kinds are interleaved, not listed one after the other.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.getValue()[0].getName().getValue(), "k");
  EXPECT_EQ(all.getValue()[1].getName().getValue(), "note");
  EXPECT_EQ(all.getValue()[2].getName().getValue(), "operandSegmentSizes");

  // Removing clears an inherent field.
  EXPECT_EQ(op->removeAttr("k"), intAttr(5));
  EXPECT_FALSE(op.getProperties().k);
  EXPECT_EQ(op->removeAttr("note"), str("n"));
  EXPECT_FALSE(op->getAttr("note"));
}

TEST_F(OpsProperties, DiscardableDictionaryIsRebuiltOnlyOnChange) {
  SegmentedOp op = makeSegmented();
  op->setDiscardableAttr("a", str("1"));
  DictionaryAttr before = op->getDiscardableAttrDictionary();
  op->setAttr("a", str("1"));
  EXPECT_EQ(op->getDiscardableAttrDictionary(), before);
  op->setAttr("a", str("2"));
  EXPECT_NE(op->getDiscardableAttrDictionary(), before);
  // Setting a null attribute through setAttr removes the entry instead of storing a null.
  op->setAttr("a", Attribute());
  EXPECT_FALSE(op->getDiscardableAttrDictionary().contains("a"));
}

TEST_F(OpsProperties, UnregisteredOpsKeepEverythingDiscardable) {
  OperationState state(ir.loc(), "other.thing");
  state.addAttribute("k", intAttr(1));
  NamedAttrList props;
  props.append("p", str("v"));
  // An unregistered op has no record to convert this into, so its entry `p` lands beside `k` among
  // the discardable attributes.
  state.propertiesAttr = props.getDictionary(&ir.ctx);
  Operation* op = ir.b.create(state);
  EXPECT_FALSE(op->isRegistered());
  EXPECT_FALSE(op->getPropertiesStorage());
  EXPECT_FALSE(op->getInherentAttr("k").has_value());
  EXPECT_EQ(op->getAttr("k"), intAttr(1));
  EXPECT_EQ(op->getAttr("p"), str("v"));
  EXPECT_FALSE(op->getPropertiesAsAttribute());
  EXPECT_FALSE(op->hasTrait<OpTrait::OneRegion>());
  // hasTrait answers true only for what is known, while mightHaveTrait stays true for an op whose
  // traits nobody declared. Code that must be conservative about unknown ops needs the second
  // form.
  EXPECT_TRUE(op->mightHaveTrait<OpTrait::OneRegion>());
}

TEST_F(OpsProperties, ConversionsHashAndCopy) {
  SegmentedOp op = makeSegmented();
  auto dict = dyn_cast<DictionaryAttr>(op->getPropertiesAsAttribute());
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict.get("k"), intAttr(4));

  SegmentedOp other = makeSegmented();
  // The ops were made separately but hold equal fields, so the hash follows the contents of the
  // record and not its address.
  EXPECT_EQ(op->hashProperties(), other->hashProperties());
  other->setAttr("k", intAttr(6));
  EXPECT_NE(op->hashProperties(), other->hashProperties());
  // The argument is a raw storage pointer, so source and target must have the same record type.
  // Both are SegmentedOps here, and `k` goes from 6 back to 4.
  other->copyProperties(op->getPropertiesStorage());
  EXPECT_EQ(other.getProperties().k, intAttr(4));

  CapturingDiagnosticHandler diags(&ir.ctx);
  auto emitter = [&]() { return emitError(ir.loc()); };
  EXPECT_TRUE(failed(op->setPropertiesFromAttribute(str("no"), emitter)));
  NamedAttrList bad;
  bad.append("k", str("no"));
  EXPECT_TRUE(failed(op->setPropertiesFromAttribute(bad.getDictionary(&ir.ctx), emitter)));
  // An empty emitter is never called.
  EXPECT_TRUE(failed(op->setPropertiesFromAttribute(str("no"), nullptr)));
  // Three calls failed but only two had an emitter, so two messages arrive, in call order: the
  // wrong attribute kind, then the wrong type for `k`.
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags.getDiagnostics()[0].message, "expected DictionaryAttr to set properties");
  EXPECT_EQ(diags.getDiagnostics()[1].message,
            "Invalid attribute `k` in property conversion: \"no\"");
}

TEST_F(OpsProperties, OpsWithoutRecordUseTheEmptyPropertiesHooks) {
  PlainOp op = ir.b.create<PlainOp>(ir.loc());
  auto info = op->getRegisteredInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->getPropertiesByteSize(), 0u);
  EXPECT_FALSE(op->getPropertiesStorage());
  EXPECT_FALSE(op->getPropertiesAsAttribute());
  EXPECT_FALSE(op->getInherentAttr("anything").has_value());

  CapturingDiagnosticHandler diags(&ir.ctx);
  auto emitter = [&]() { return emitError(ir.loc()); };
  // For an op without a record, a null attribute means no properties and is accepted. Any
  // dictionary is refused, even the empty one below, so exactly one diagnostic is expected.
  EXPECT_TRUE(succeeded(op->setPropertiesFromAttribute(Attribute(), emitter)));
  EXPECT_TRUE(failed(op->setPropertiesFromAttribute(DictionaryAttr::get(&ir.ctx), emitter)));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.getDiagnostics()[0].message, "this operation has empty properties");

  // The hash of no data is one fixed value.
  PlainOp other = ir.b.create<PlainOp>(ir.loc());
  EXPECT_EQ(op->hashProperties(), other->hashProperties());
}

//===----------------------------------------------------------------------===//
// Mutable operand ranges bound to segment sizes
//===----------------------------------------------------------------------===//

TEST_F(OpsProperties, MutableRangesWriteSegmentCountsBack) {
  SegmentedOp op = makeSegmented(); // counts {2, 1}
  // Group 1 begins after the two operands of group 0, so this range covers operand 2 alone.
  // Positions passed to the range count from its own start: `erase(0)` removes operand 2 of the
  // op.
  MutableOperandRange outputs = op.getGroupMutable(1);
  EXPECT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].get(), out0);
  outputs.erase(0);
  EXPECT_EQ(op.getProperties().operandSegmentSizes[0], 2);
  EXPECT_EQ(op.getProperties().operandSegmentSizes[1], 0);
  EXPECT_EQ(op->getNumOperands(), 2u);

  // Taken after the erase, so it is built from counts {2, 0}. Appending two makes {4, 0} and puts
  // out0 at index 3, and assigning one value shrinks the group to {1, 0}.
  MutableOperandRange inputs = op.getGroupMutable(0);
  inputs.append(ValueRange({out0, out0}));
  EXPECT_EQ(op.getProperties().operandSegmentSizes[0], 4);
  EXPECT_EQ(op->getOperand(3), out0);
  inputs.assign(in1);
  EXPECT_EQ(op.getProperties().operandSegmentSizes[0], 1);
  EXPECT_EQ(op->getNumOperands(), 1u);
  // Converting the same range object back shows that it tracks its own length through the edits.
  EXPECT_EQ(OperandRange(inputs).size(), 1u);
  inputs.clear();
  EXPECT_EQ(op.getProperties().operandSegmentSizes[0], 0);
  EXPECT_EQ(op->getNumOperands(), 0u);
}

TEST_F(OpsProperties, InconsistentBindingsNeverReachOutside) {
  SegmentedOp op = makeSegmented(); // 3 operands, counts {2, 1}
  // A binding with an array too short for the group index: counts unchanged.
  NamedAttribute shortBinding(str("operandSegmentSizes"), DenseI32ArrayAttr::get(&ir.ctx, {2}));
  // Covers operand 2 and claims to be group 1, but the bound array {2} has no entry at index 1.
  // The operand is still removed, while the count in the record stays at 1.
  MutableOperandRange range(op, 2, 1, {MutableOperandRange::OperandSegment(1, shortBinding)});
  range.clear();
  EXPECT_EQ(op.getProperties().operandSegmentSizes[1], 1);
  EXPECT_EQ(op->getNumOperands(), 2u);
  // A window past the end is clamped to the operand list.
  MutableOperandRange past(op, 1, 10);
  // Two operands are left and the window starts at 1, so the requested length 10 is cut to 1. The
  // erase of five below is limited to that one operand as well.
  EXPECT_EQ(past.size(), 1u);
  past.erase(0, 5);
  EXPECT_EQ(op->getNumOperands(), 1u);
}

} // namespace
