//===- structured_test_support.h - A structured op for interface tests ----===//
//
// The "stest" dialect holds one structured op whose loops, maps and inits
// come from discardable attributes, so that tests can write any
// combination (also ones verification rejects) in the generic form:
//
//   %r = "stest.structured"(%a, %b) ({
//   ^bb0(%x: f32, %y: f32):
//     brivel.yield %x : f32
//   }) {iterators = ["parallel"], maps = [affine_map<(d0) -> (d0)>,
//       affine_map<(d0) -> (d0)>], num_inits = 1}
//       : (tensor<4xf32>, tensor<4xf32>) -> tensor<4xf32>
//
// `dynamic_maps` makes hasDynamicIndexingMaps true; with `reject_maps` as
// well, verifyIndexingMapRequiredAttributes reports. `user_maps` is its
// hasUserDefinedMaps override, `library_call` its getLibraryCallName one.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_STRUCTURED_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_STRUCTURED_TEST_SUPPORT_H

#include "first_op_support.h"

#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelDialectInterfaces.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/OwningOpRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace structured_test {

/// "stest.structured": a structured op described by its attributes.
class StructuredOp
    : public tavrel::Op<
          StructuredOp, tavrel::OpTrait::OneRegion, tavrel::OpTrait::VariadicResults,
          tavrel::OpTrait::ZeroSuccessors, tavrel::OpTrait::VariadicOperands,
          tavrel::OpTrait::SingleBlockImplicitTerminator<tavrel::brivel::YieldOp>::Impl,
          tavrel::DestinationStyleOpInterface::Trait, tavrel::IndexingMapOpInterface::Trait,
          tavrel::brivel::BrivelOp::Trait, tavrel::ReifyRankedShapedTypeOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr quarn::StringRef getOperationName() { return "stest.structured"; }

  tavrel::MutableOperandRange getDpsInitsMutable();
  tavrel::ArrayAttr getIndexingMaps();
  quarn::SmallVector<tavrel::utils::IteratorType> getIteratorTypesArray();
  bool hasDynamicIndexingMaps();
  quarn::LogicalResult verifyIndexingMapRequiredAttributes();
  bool hasUserDefinedMaps();
  std::string getLibraryCallName();
  /// Yields the block's trailing arguments (one per init).
  static void regionBuilder(tavrel::ImplicitLocOpBuilder& builder, tavrel::Block& block,
                            quarn::ArrayRef<tavrel::NamedAttribute> attrs,
                            quarn::function_ref<tavrel::InFlightDiagnostic()> emitError);
};

/// "stest.container": one region, no interface; a non-structured parent.
class ContainerOp
    : public tavrel::Op<ContainerOp, tavrel::OpTrait::OneRegion, tavrel::OpTrait::ZeroResults,
                        tavrel::OpTrait::ZeroOperands, tavrel::OpTrait::NoTerminator> {
public:
  using Op::Op;
  static constexpr quarn::StringRef getOperationName() { return "stest.container"; }
};

/// "stest.aggregate": decomposes into its operands (failure without any);
/// also carries the relayout marker.
class AggregateOp
    : public tavrel::Op<AggregateOp, tavrel::OpTrait::VariadicOperands,
                        tavrel::OpTrait::VariadicResults, tavrel::OpTrait::ZeroRegions,
                        tavrel::brivel::AggregatedOpInterface::Trait,
                        tavrel::brivel::RelayoutOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr quarn::StringRef getOperationName() { return "stest.aggregate"; }
  quarn::FailureOr<quarn::SmallVector<tavrel::Value>> decomposeOperation(tavrel::OpBuilder&);
};

class StructuredTestDialect : public tavrel::Dialect {
public:
  explicit StructuredTestDialect(tavrel::TavrelContext* ctx);
  static constexpr quarn::StringRef getDialectNamespace() { return "stest"; }
};

/// Registers the dialects the tests load.
void registerTestDialects(tavrel::DialectRegistry& registry);

/// A context with the test dialects loaded, a parser and a capture of the
/// diagnostics.
class StructuredTest : public ::testing::Test {
public:
  StructuredTest();
  ~StructuredTest() override;

  tavrel::TavrelContext* ctx() { return context.get(); }
  /// Parses `text` (verified unless `verify` is false); null after errors.
  tavrel::Operation* parse(quarn::StringRef text, bool verify = true);
  /// The first op of class OpT under the last parsed module.
  template <typename OpT> OpT first() { return test_support::firstOpOf<OpT>(module.get()); }
  /// The first op named `name` under the last parsed module.
  tavrel::Operation* firstNamed(quarn::StringRef name);
  std::vector<std::string> errors() const { return diagnostics->getErrorMessages(); }
  const tavrel::CapturingDiagnosticHandler& captured() const { return *diagnostics; }
  void clearDiagnostics() { diagnostics->clear(); }

protected:
  tavrel::DialectRegistry registry;
  std::unique_ptr<tavrel::TavrelContext> context;
  std::unique_ptr<tavrel::CapturingDiagnosticHandler> diagnostics;
  tavrel::OwningOpRef<tavrel::Operation*> module;
};

} // namespace structured_test

#endif // TAVREL_TESTS_UNIT_STRUCTURED_TEST_SUPPORT_H
