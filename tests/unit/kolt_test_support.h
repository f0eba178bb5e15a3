//===- kolt_test_support.h - Fixture of the generated op-class tests ------===//
//
// A context with the dialect's ops and the generator's test ops registered,
// a block whose arguments serve as operands of every type the tests need,
// and a capture of the diagnostics. The brivel ops are registered through
// the dialect object once it exists, else through a stand-in that registers
// the generated classes under the "brivel" namespace.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_KOLT_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_KOLT_TEST_SUPPORT_H

#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "kolt_test/KoltTestOps.h.inc"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/Verifier.h"

#if __has_include("tavrel/brivel/BrivelDialect.h")
#include "tavrel/brivel/BrivelDialect.h"
#define KOLT_TEST_HAVE_BRIVEL_DIALECT 1
#endif

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kolt_test {

/// Registers the generator's own test ops under "kolttest".
class KoltTestDialect : public tavrel::Dialect {
public:
  explicit KoltTestDialect(tavrel::TavrelContext* ctx);
  static quarn::StringRef getDialectNamespace() { return "kolttest"; }
};

#ifndef KOLT_TEST_HAVE_BRIVEL_DIALECT
/// Registers the generated brivel op classes while the dialect object does
/// not exist yet.
class StandInBrivelDialect : public tavrel::Dialect {
public:
  explicit StandInBrivelDialect(tavrel::TavrelContext* ctx);
  static quarn::StringRef getDialectNamespace() { return "brivel"; }
};
#endif

/// The diagnostics reported while it lives, as "MESSAGE" strings.
class Diagnostics {
public:
  explicit Diagnostics(tavrel::TavrelContext* ctx) : handler(ctx) {}
  std::vector<std::string> messages() const { return handler.getErrorMessages(); }
  /// The one message reported; fails the test when there are none or more.
  std::string only() const {
    auto all = messages();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? std::string() : all.front();
  }
  void clear() { handler.clear(); }

private:
  tavrel::CapturingDiagnosticHandler handler;
};

/// Members are public so that table-driven cases can build their ops.
class KoltTest : public ::testing::Test {
public:
  KoltTest();
  ~KoltTest() override;

  tavrel::TavrelContext* ctx() { return &context; }
  tavrel::Location loc() { return tavrel::UnknownLoc::get(&context); }

  /// A fresh value of `type` (an argument of the fixture's block).
  tavrel::Value value(tavrel::Type type);

  tavrel::Type f32();
  tavrel::Type i32();
  tavrel::Type i64();
  tavrel::Type index();
  tavrel::Type token();
  tavrel::RankedTensorType tensor(quarn::ArrayRef<int64_t> shape, tavrel::Type element = {});
  tavrel::Type unrankedTensor();
  tavrel::StovaType stova(quarn::ArrayRef<int64_t> shape);
  tavrel::Type unrankedStova();
  tavrel::Type vector(quarn::ArrayRef<int64_t> shape);

  tavrel::IntegerAttr intAttr(int64_t value, unsigned width = 64);
  tavrel::StringAttr str(quarn::StringRef text);
  tavrel::DenseI32ArrayAttr i32Array(quarn::ArrayRef<int32_t> values);
  tavrel::DenseI64ArrayAttr i64Array(quarn::ArrayRef<int64_t> values);
  /// Dense integer elements of tensor<shape x iW>.
  tavrel::DenseIntElementsAttr elements(quarn::ArrayRef<int64_t> shape,
                                        quarn::ArrayRef<int64_t> values, unsigned width = 64);
  tavrel::ArrayAttr identityMaps(unsigned count, unsigned dims);
  tavrel::DictionaryAttr
  dict(quarn::ArrayRef<std::pair<quarn::StringRef, tavrel::Attribute>> entries);
  tavrel::NamedAttribute named(quarn::StringRef name, tavrel::Attribute value);

  /// The op in the text form of an attribute, for messages.
  static std::string text(tavrel::Attribute attr);

  tavrel::TavrelContext context;
  tavrel::Region region;
  tavrel::Block* block = nullptr;
  tavrel::OpBuilder builder;
  Diagnostics diags;
};

} // namespace kolt_test

#endif // TAVREL_TESTS_UNIT_KOLT_TEST_SUPPORT_H
