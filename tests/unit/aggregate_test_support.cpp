//===- aggregate_test_support.cpp - Fixture of the aggregate op tests -----===//
#include "aggregate_test_support.h"
#include "bytecode_round_trip.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/Operation.h"

using namespace tavrel;

namespace aggregate_test {

// Gives the tests one context with the Brivel and Func dialects loaded, and an empty block in
// which the builder appends ops. Text goes into `module` through `parse`, and `roundTripBytecode`
// works on that module, so a successful `parse` has to come first. The context outlives both,
// since attributes and types belong to it.
AggregateTest::AggregateTest() : builder(&context), diags(&context) {
  context.getOrLoadDialect<brivel::BrivelDialect>();
  context.getOrLoadDialect<func::FuncDialect>();
  block = &region.emplaceBlock();
  builder.setInsertionPointToEnd(block);
}

bool AggregateTest::parse(const std::string& text) {
  ParserConfig config(&context, /*verifyAfterParse=*/true);
  module = parseSourceString(text, config);
  return bool(module);
}

std::string AggregateTest::print(Operation* op) {
  std::string out;
  quarn::raw_string_ostream os(out);
  op->print(os, OpPrintingFlags());
  return out;
}

std::string AggregateTest::text(Attribute attr) {
  if (!attr)
    return std::string();
  std::string out;
  quarn::raw_string_ostream os(out);
  os << attr;
  return out;
}

OwningOpRef<Operation*> AggregateTest::roundTripBytecode(int64_t version) {
  // Reading back into the same context keeps types and attributes uniqued together, so they
  // compare equal to those of `module`.
  return bytecode_test::throughBytecode(module.get(), version, &context);
}

std::vector<std::string> AggregateTest::blockOpNames() {
  std::vector<std::string> names;
  for (Operation& op : *block)
    names.push_back(op.getName().getStringRef().str());
  return names;
}

} // namespace aggregate_test
