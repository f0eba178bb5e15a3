//===- aggregate_test_support.h - Fixture of the aggregate op tests -------===//
//
// A context with the whole Brivel dialect (and the dialects it loads), a
// builder into a block whose arguments stand for operands, text helpers,
// and a one-attribute bytecode reader for the property reads.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_AGGREGATE_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_AGGREGATE_TEST_SUPPORT_H

#include "first_op_support.h"

#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelOps.h"

#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aggregate_test {

class AggregateTest : public ::testing::Test {
protected:
  AggregateTest();

  tavrel::Location loc() { return tavrel::UnknownLoc::get(&context); }
  /// A fresh value of `type`: an argument of the fixture's block.
  tavrel::Value value(tavrel::Type type) { return block->addArgument(type, loc()); }
  tavrel::Type f16() { return tavrel::Float16Type::get(&context); }
  tavrel::Type f32() { return tavrel::Float32Type::get(&context); }
  tavrel::Type i32() { return tavrel::IntegerType::get(&context, 32); }
  tavrel::Type i64() { return tavrel::IntegerType::get(&context, 64); }
  tavrel::RankedTensorType tensor(quarn::ArrayRef<int64_t> shape, tavrel::Type element = {}) {
    return tavrel::RankedTensorType::get(shape, element ? element : f32());
  }
  tavrel::StovaType stova(quarn::ArrayRef<int64_t> shape) {
    return tavrel::StovaType::get(shape, f32());
  }

  /// Parses and verifies `text` into `module`; false after errors.
  bool parse(const std::string& text);
  /// The first op of class OpT under `module`.
  template <typename OpT> OpT first() { return test_support::firstOpOf<OpT>(module.get()); }
  /// The custom form of `op`.
  static std::string print(tavrel::Operation* op);
  /// The text of an attribute (empty for null).
  static std::string text(tavrel::Attribute attr);
  /// Writes `module` as bytecode of `version` and reads it back.
  tavrel::OwningOpRef<tavrel::Operation*> roundTripBytecode(int64_t version);
  /// The names of the ops directly in the fixture's block, in order.
  std::vector<std::string> blockOpNames();
  std::vector<std::string> errors() const { return diags.getErrorMessages(); }

  tavrel::TavrelContext context;
  tavrel::Region region;
  tavrel::Block* block = nullptr;
  tavrel::OpBuilder builder;
  tavrel::CapturingDiagnosticHandler diags;
  tavrel::OwningOpRef<tavrel::Operation*> module;
};

/// Answers one attribute read, then fails every read.
class OneAttributeReader : public tavrel::DialectBytecodeReader {
public:
  OneAttributeReader(tavrel::TavrelContext* ctx, tavrel::Attribute attr) : ctx(ctx), attr(attr) {}
  int64_t getBytecodeVersion() const override { return 6; }
  tavrel::TavrelContext* getContext() const override { return ctx; }
  tavrel::InFlightDiagnostic emitError() const override {
    return tavrel::emitError(tavrel::UnknownLoc::get(ctx));
  }
  uint64_t getNumRemainingBytes() const override { return attr ? 1 : 0; }
  quarn::LogicalResult readVarInt(uint64_t&) override { return quarn::failure(); }
  quarn::LogicalResult readBool(bool&) override { return quarn::failure(); }
  quarn::LogicalResult readAPIntWithKnownWidth(unsigned, quarn::APInt&) override {
    return quarn::failure();
  }
  quarn::LogicalResult readString(quarn::StringRef&) override { return quarn::failure(); }
  quarn::LogicalResult readBlob(quarn::ArrayRef<char>&) override { return quarn::failure(); }
  quarn::LogicalResult readAttribute(tavrel::Attribute& result) override {
    if (!attr)
      return quarn::failure();
    result = attr;
    attr = {};
    return quarn::success();
  }
  quarn::LogicalResult readOptionalAttribute(tavrel::Attribute& result) override {
    return readAttribute(result);
  }
  quarn::LogicalResult readType(tavrel::Type&) override { return quarn::failure(); }
  using DialectBytecodeReader::readAttribute;
  using DialectBytecodeReader::readOptionalAttribute;

private:
  tavrel::TavrelContext* ctx;
  tavrel::Attribute attr;
};

} // namespace aggregate_test

#endif // TAVREL_TESTS_UNIT_AGGREGATE_TEST_SUPPORT_H
