//===- kolt_test_support.cpp - Fixture of the generated op-class tests ----===//
//
// Also compiles the generator's test ops (tests/unit/kolt_test_ops.kolt)
// into the test binary.
//
//===----------------------------------------------------------------------===//

#include "kolt_test_support.h"

#include "../../ops/core/OpClassSupport.h"

#include "kolt_test/KoltTestOps.cpp.inc"

#include "quarn/raw_ostream.h"
#include "tavrel/ir/AffineMap.h"

using namespace tavrel;

namespace kolt_test {

KoltTestDialect::KoltTestDialect(TavrelContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<KoltTestDialect>()) {
  // Registration is what makes lookup by name, such as "kolttest.multi", succeed. A test op added
  // to the .kolt file must be listed here as well before a test can create it.
  addOperations<kolttest::MultiOp, kolttest::PackLikeOp, kolttest::MiddleOp,
                kolttest::StridedConvOp, kolttest::WindowMaxOp>();
}

#ifndef KOLT_TEST_HAVE_BRIVEL_DIALECT
// Compiled when KOLT_TEST_HAVE_BRIVEL_DIALECT is not defined. It registers the brivel ops under
// their own namespace, so the tests run the same way with either dialect.
StandInBrivelDialect::StandInBrivelDialect(TavrelContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<StandInBrivelDialect>()) {
  addOperations<brivel::IndexOp, brivel::YieldOp, brivel::BroadcastOp, brivel::FillOp,
                brivel::FillRng2DOp, brivel::MapOp, brivel::ReduceOp, brivel::TransposeOp>();
}
#endif

// Gives builder and diags the address of the fixture's own context, so each test works in a fresh
// one. The dialects are loaded before any op is created, because creating or looking up an op
// needs it to be registered.
KoltTest::KoltTest() : builder(&context), diags(&context) {
#ifdef KOLT_TEST_HAVE_BRIVEL_DIALECT
  context.getOrLoadDialect<brivel::BrivelDialect>();
#else
  context.getOrLoadDialect<StandInBrivelDialect>();
#endif
  context.getOrLoadDialect<KoltTestDialect>();
  // The region owns the block. With the insertion point at its end, ops that a test creates follow
  // one another in creation order.
  block = &region.emplaceBlock();
  builder.setInsertionPointToEnd(block);
}

KoltTest::~KoltTest() = default;

// Makes a value of any type without a defining op, by adding an argument to the block. Every call
// adds a new one, so two calls with the same type give distinct values.
Value KoltTest::value(Type type) {
  return block->addArgument(type, loc());
}

Type KoltTest::f32() {
  return Float32Type::get(&context);
}
Type KoltTest::i32() {
  return IntegerType::get(&context, 32);
}
Type KoltTest::i64() {
  return IntegerType::get(&context, 64);
}
Type KoltTest::index() {
  return IndexType::get(&context);
}
Type KoltTest::token() {
  return TokenType::get(&context);
}
RankedTensorType KoltTest::tensor(ArrayRef<int64_t> shape, Type element) {
  // A null element type selects f32.
  return RankedTensorType::get(shape, element ? element : f32());
}
Type KoltTest::unrankedTensor() {
  return UnrankedTensorType::get(f32());
}
StovaType KoltTest::stova(ArrayRef<int64_t> shape) {
  return StovaType::get(shape, f32());
}
Type KoltTest::unrankedStova() {
  return UnrankedStovaType::get(f32());
}
Type KoltTest::vector(ArrayRef<int64_t> shape) {
  return VectorType::get(shape, f32());
}

IntegerAttr KoltTest::intAttr(int64_t v, unsigned width) {
  return IntegerAttr::get(IntegerType::get(&context, width), v);
}
StringAttr KoltTest::str(StringRef text) {
  return StringAttr::get(&context, text);
}
DenseI32ArrayAttr KoltTest::i32Array(ArrayRef<int32_t> values) {
  return DenseI32ArrayAttr::get(&context, values);
}
DenseI64ArrayAttr KoltTest::i64Array(ArrayRef<int64_t> values) {
  return DenseI64ArrayAttr::get(&context, values);
}
DenseIntElementsAttr KoltTest::elements(ArrayRef<int64_t> shape, ArrayRef<int64_t> values,
                                        unsigned width) {
  // The shape is carried by a ranked tensor type, and width sets the element type; constraint
  // tests vary either to get an attribute that is rejected.
  auto type = RankedTensorType::get(shape, IntegerType::get(&context, width));
  return DenseIntElementsAttr::get(type, values);
}
// Returns count copies of the identity map over dims dimensions: identityMaps(2, 1) holds (d0) ->
// (d0) twice. A count of 0 gives an empty array, not null.
ArrayAttr KoltTest::identityMaps(unsigned count, unsigned dims) {
  SmallVector<Attribute> maps;
  for (unsigned i = 0; i < count; ++i)
    maps.push_back(AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(dims, &context)));
  return ArrayAttr::get(&context, maps);
}
// Entries may be listed in any order, since the dictionary sorts them by name. Tests that depend
// on order must use a NamedAttrList.
DictionaryAttr KoltTest::dict(ArrayRef<std::pair<StringRef, Attribute>> entries) {
  SmallVector<NamedAttribute> attrs;
  for (auto& [name, value] : entries)
    attrs.push_back(named(name, value));
  return DictionaryAttr::get(&context, attrs);
}
NamedAttribute KoltTest::named(StringRef name, Attribute value) {
  return NamedAttribute(StringAttr::get(&context, name), value);
}

std::string KoltTest::text(Attribute attr) {
  std::string out;
  // The stream writes into out and keeps a reference to it, so out has to be declared first.
  quarn::raw_string_ostream os(out);
  attr.print(os);
  return out;
}

} // namespace kolt_test
