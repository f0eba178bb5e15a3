//===- ops_interfaces_test.cpp - Interface dispatch and external models ---===//

#include "ops_TestDialect.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

/// Attached later to test.plain.
struct PlainCountModel : CountInterface::ExternalModel<PlainCountModel, PlainOp> {
  // The op comes in as a parameter because the model is a separate object from the op class. With
  // two results the answer is 40 + 2 = 42.
  int getCount(Operation* op) const { return 40 + int(op->getNumResults()); }
};

/// A dialect interface.
class DescribeInterface : public DialectInterfaceBase<DescribeInterface> {
public:
  explicit DescribeInterface(Dialect* dialect) : Base(dialect) {}
  virtual StringRef describe() const { return "test dialect"; }
};

TEST(OpsInterfaces, ModelsDispatchToTheOpAndToTraitDefaults) {
  TestIR ir;
  Value a = ir.constant(1);
  AddOp add = ir.b.create<AddOp>(ir.loc(), a, a);
  RegionOp region = ir.b.create<RegionOp>(ir.loc());
  ir.b.createBlock(&region->getRegion(0));

  auto count = dyn_cast<CountInterface>(add.getOperation());
  ASSERT_TRUE(count);
  EXPECT_EQ(count.getCount(), 7); // AddOp's own method
  // An op class handle converts without a cast when its class implements the interface.
  CountInterface viaHandle = add; // from an op class handle
  EXPECT_EQ(viaHandle.getCount(), 7);
  // RegionOp brings no count of its own, so the interface trait's default answers.
  EXPECT_EQ(cast<CountInterface>(region.getOperation()).getCount(), 1); // default
  EXPECT_FALSE(isa<CountInterface>(a.getDefiningOp()));
  // The op name can answer the same question without an op at hand.
  EXPECT_TRUE(add->getName().hasInterface<CountInterface>());
}

TEST(OpsInterfaces, DerivedInterfaceFindsItsBaseTable) {
  TestIR ir;
  RegionOp region = ir.b.create<RegionOp>(ir.loc());
  ir.b.createBlock(&region->getRegion(0));
  auto twice = dyn_cast<DoubleCountInterface>(region.getOperation());
  ASSERT_TRUE(twice);
  // The derived table reaches the CountInterface table through a stored pointer, so that link is
  // checked before it is used.
  EXPECT_TRUE(twice.hasBase());
  // The region op's count is 1, so doubling gives 2.
  EXPECT_EQ(twice.getDouble(), 2);
}

TEST(OpsInterfaces, InterfaceMapIsSortedAndKeepsFirstEntry) {
  // Filled by hand, without a context or an op, so insertion and lookup are tested on their own.
  detail::InterfaceMap map;
  // Insert in whatever order; lookups binary-search the sorted entries.
  EXPECT_TRUE(map.insertModel<CountInterface::Model<AddOp>>());
  EXPECT_TRUE(map.insertModel<CheckedInterface::Model<AddOp>>());
  EXPECT_TRUE(map.insertModel<DoubleCountInterface::Model<AddOp>>());
  // A repeated id is refused and the entry already present stays.
  EXPECT_FALSE(map.insertModel<CountInterface::Model<AddOp>>());
  std::vector<TypeID> ids = map.getInterfaceIDs();
  ASSERT_EQ(ids.size(), 3u);
  // Strict comparison shows both the order that the binary search needs and that no id appears
  // twice.
  EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2]);
  EXPECT_NE(map.lookup<CountInterface>(), nullptr);
  EXPECT_EQ(map.lookup(TypeID::get<int>()), nullptr);
  // Inserted after its base, the derived table found it.
  EXPECT_NE(map.lookup<DoubleCountInterface>()->base, nullptr);
}

TEST(OpsInterfaces, ExternalModelsAttachAndFulfilPromises) {
  TestIR ir;
  PlainOp plain = ir.b.create<PlainOp>(ir.loc(), TypeRange({ir.i32(), ir.i32()}));
  // The promise was made by the dialect itself while it loaded, not by this test.
  EXPECT_TRUE((ir.dialect->hasPromisedInterface<PlainOp, CountInterface>()));
  // A promise still open answers null.
  EXPECT_FALSE(isa<CountInterface>(plain.getOperation()));
  EXPECT_FALSE(dyn_cast<CountInterface>(plain.getOperation()));

  // `plain` was created before this call and still finds the model afterwards, because models are
  // registered for the op's name and not stored in each op.
  PlainOp::attachInterface<PlainCountModel>(&ir.ctx);
  // Attaching the model also closes the promise.
  EXPECT_FALSE((ir.dialect->hasPromisedInterface<PlainOp, CountInterface>()));
  auto count = dyn_cast<CountInterface>(plain.getOperation());
  ASSERT_TRUE(count);
  EXPECT_EQ(count.getCount(), 42);
}

TEST(OpsInterfaces, DialectSuppliesTablesForUnregisteredOps) {
  TestIR ir;
  Value a = ir.constant(1);
  // The prefix names a loaded dialect, but no op class is registered under this name, so the
  // dialect is asked to supply the table.
  OperationState state(ir.loc(), "test.unknown_op");
  state.addOperands({a, a, a});
  Operation* unknown = ir.b.create(state);
  auto count = dyn_cast<CountInterface>(unknown);
  ASSERT_TRUE(count);
  EXPECT_EQ(count.getCount(), 103);

  // No loaded dialect matches this prefix, so there is nobody to ask and the test simply answers
  // false.
  OperationState elsewhere(ir.loc(), "nowhere.op");
  Operation* orphan = ir.b.create(elsewhere);
  EXPECT_FALSE(isa<CountInterface>(orphan));
}

// The casts build the handle from the table their test found: the same
// table a lookup gives, for each way an op may have (or lack) the interface.
TEST(OpsInterfaces, CastsCarryTheTableTheirTestFound) {
  TestIR ir;
  Value a = ir.constant(1);
  AddOp add = ir.b.create<AddOp>(ir.loc(), a, a);
  RegionOp region = ir.b.create<RegionOp>(ir.loc());
  ir.b.createBlock(&region->getRegion(0));
  // createBlock moved the builder into the region's block. Stepping out puts the next two ops
  // beside the region op instead of inside it.
  ir.b.setInsertionPointAfter(region);
  OperationState unknownState(ir.loc(), "test.unknown_op");
  unknownState.addOperands({a, a, a});
  Operation* unknown = ir.b.create(unknownState);
  OperationState orphanState(ir.loc(), "nowhere.op");
  Operation* orphan = ir.b.create(orphanState);
  struct Case {
    const char* what;
    Operation* op;
    int count; // 0: no interface
  };
  const Case cases[] = {
      {"own method", add, 7},
      {"trait default", region, 1},
      {"no interface", a.getDefiningOp(), 0},
      {"dialect fallback for an unregistered op", unknown, 103},
      {"unregistered op of no dialect", orphan, 0},
      {"null op", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Zero can mark a missing interface because none of the ops in the table that have it counts
    // to zero.
    bool has = c.count != 0;
    // The null-accepting forms let the null row go through the same checks as the others.
    EXPECT_EQ(isa_and_nonnull<CountInterface>(c.op), has) << c.what;
    auto count = dyn_cast_or_null<CountInterface>(c.op);
    // Fatal on mismatch, since the calls further down go through the handle.
    ASSERT_EQ(bool(count), has) << c.what;
    EXPECT_EQ(count.getOperation(), has ? c.op : nullptr) << c.what;
    // getInterfaceFor is the plain lookup, and the handle must carry exactly the table it finds.
    // It is not called for the null op, where the handle's table must be null.
    EXPECT_EQ(count.getImpl(), c.op ? CountInterface::getInterfaceFor(c.op) : nullptr) << c.what;
    if (!has)
      continue;
    EXPECT_EQ(count.getCount(), c.count) << c.what;
    EXPECT_EQ(cast<CountInterface>(c.op).getImpl(), count.getImpl()) << c.what;
    EXPECT_EQ(cast_or_null<CountInterface>(c.op).getCount(), c.count) << c.what;
  }

  // From op class and interface handles.
  EXPECT_EQ(cast<CountInterface>(add).getCount(), 7);
  EXPECT_EQ(dyn_cast<CountInterface>(region).getCount(), 1);
  auto regionCount = cast<CountInterface>(region.getOperation());
  // Casting between interface handles asks the underlying op again, so a handle to the base can
  // lead to the derived interface.
  auto twice = dyn_cast<DoubleCountInterface>(regionCount);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice.getDouble(), 2);
  // The dialect's fallback for this unregistered op covers CountInterface but not the derived
  // interface, so the cast gives null.
  EXPECT_FALSE(dyn_cast<DoubleCountInterface>(cast<CountInterface>(unknown)));
  // Going from the derived handle back to the base arrives at the same table as the direct cast.
  EXPECT_EQ(dyn_cast<CountInterface>(twice).getImpl(), regionCount.getImpl());
  // A null op handle gives a null interface handle.
  EXPECT_FALSE(dyn_cast<CountInterface>(AddOp()));
}

TEST(OpsInterfacesDeathTest, CastToAMissingInterfaceIsFatal) {
  // The IR is built inside the statement, so it exists only in the process that dies. The ".*" in
  // the pattern leaves room for namespace qualifiers before the interface name.
  EXPECT_DEATH(
      {
        TestIR ir;
        (void)cast<CountInterface>(ir.constant(1).getOperation());
      },
      "cast<.*CountInterface>\\(\\) argument of incompatible type");
}

TEST(OpsInterfaces, DialectInterfacesAreOwnedAndFound) {
  TestIR ir;
  EXPECT_EQ(ir.dialect->getRegisteredInterface<DescribeInterface>(), nullptr);
  ir.dialect->addInterfaces<DescribeInterface>();
  auto* iface = ir.dialect->getRegisteredInterface<DescribeInterface>();
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->describe(), "test dialect");
  EXPECT_EQ(iface->getDialect(), ir.dialect);
  // A second interface of the same identity is dropped.
  ir.dialect->addInterface(std::make_unique<DescribeInterface>(ir.dialect));
  // The first object stays in place, so pointers handed out earlier remain valid.
  EXPECT_EQ(ir.dialect->getRegisteredInterface<DescribeInterface>(), iface);
}

TEST(OpsInterfacesDeathTest, CallThroughAPromisedButMissingModelIsFatal) {
  // The handle is constructed directly, without the test a cast would make, so the missing model
  // shows up only at the call. The message names both the dialect and the op whose model was
  // promised.
  EXPECT_DEATH(
      {
        TestIR ir;
        PlainOp plain = ir.b.create<PlainOp>(ir.loc());
        CountInterface iface(plain.getOperation());
        (void)iface.getCount();
      },
      "CountInterface.*promised by dialect 'test' for op 'test.plain'");
}

TEST(OpsInterfacesDeathTest, AttachingToAnUnregisteredOpIsFatal) {
  // Models can only be attached to an op that is already registered in that context, so the
  // dialect has to be loaded before attachInterface is called.
  EXPECT_DEATH(
      {
        TavrelContext ctx; // the test dialect is not loaded
        PlainOp::attachInterface<PlainCountModel>(&ctx);
      },
      "Attempting to attach an interface to an unregistered operation "
      "test.plain\\.");
}

} // namespace
