//===- bytecode_test_support.h - Stand-ins for the bytecode stream --------===//
//
// A writer that records each call as text and a reader that answers from a
// script, so that tests of writeProperties and readProperties see the exact
// sequence of stream calls of a record, version by version.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TESTS_UNIT_BYTECODE_TEST_SUPPORT_H
#define TAVREL_TESTS_UNIT_BYTECODE_TEST_SUPPORT_H

#include "kolt_test_support.h"

#include "tavrel/bytecode/BytecodeImplementation.h"

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace kolt_test {
using tavrel::ArrayRef;
using tavrel::Attribute;
using tavrel::DialectBytecodeReader;
using tavrel::DialectBytecodeWriter;
using tavrel::InFlightDiagnostic;
using tavrel::LogicalResult;
using tavrel::StringRef;
using tavrel::TavrelContext;
using tavrel::Type;
using tavrel::UnknownLoc;

/// Writes nothing; records each call as text ("attr <a>", "optional <a>",
/// "optional absent", "varint <n>").
class RecordingWriter : public DialectBytecodeWriter {
public:
  explicit RecordingWriter(int64_t version) : version(version) {}
  int64_t getBytecodeVersion() const override { return version; }
  void writeVarInt(uint64_t value) override { log.push_back("varint " + std::to_string(value)); }
  void writeOwnedBool(bool) override { log.push_back("bool"); }
  void writeAPIntWithKnownWidth(const quarn::APInt &) override { log.push_back("apint"); }
  void writeOwnedString(StringRef) override { log.push_back("string"); }
  void writeOwnedBlob(ArrayRef<char>) override { log.push_back("blob"); }
  void writeAttribute(Attribute attr) override { log.push_back("attr " + KoltTest::text(attr)); }
  void writeOptionalAttribute(Attribute attr) override {
    log.push_back(attr ? "optional " + KoltTest::text(attr) : "optional absent");
  }
  void writeType(Type) override { log.push_back("type"); }

  int64_t version;
  std::vector<std::string> log;
};

/// Answers reads from a queue: attributes (null meaning the absent mark of
/// an optional read) and varints; reports errors at an unknown location.
class ScriptedReader : public DialectBytecodeReader {
public:
  using Item = std::variant<Attribute, uint64_t>;
  ScriptedReader(TavrelContext *ctx, int64_t version, std::vector<Item> items)
      : ctx(ctx), version(version), items(items.begin(), items.end()) {}

  int64_t getBytecodeVersion() const override { return version; }
  TavrelContext *getContext() const override { return ctx; }
  InFlightDiagnostic emitError() const override { return tavrel::emitError(UnknownLoc::get(ctx)); }
  uint64_t getNumRemainingBytes() const override { return items.size(); }
  LogicalResult readVarInt(uint64_t &result) override {
    if (items.empty() || !std::holds_alternative<uint64_t>(items.front()))
      return emitError() << "scripted: expected a varint";
    result = std::get<uint64_t>(items.front());
    items.pop_front();
    return tavrel::success();
  }
  LogicalResult readBool(bool &) override { return tavrel::failure(); }
  LogicalResult readAPIntWithKnownWidth(unsigned, quarn::APInt &) override { return tavrel::failure(); }
  LogicalResult readString(StringRef &) override { return tavrel::failure(); }
  LogicalResult readBlob(ArrayRef<char> &) override { return tavrel::failure(); }
  LogicalResult readAttribute(Attribute &result) override {
    if (items.empty() || !std::holds_alternative<Attribute>(items.front()) ||
        !std::get<Attribute>(items.front()))
      return emitError() << "scripted: expected an attribute";
    result = std::get<Attribute>(items.front());
    items.pop_front();
    return tavrel::success();
  }
  LogicalResult readOptionalAttribute(Attribute &result) override {
    if (items.empty() || !std::holds_alternative<Attribute>(items.front()))
      return emitError() << "scripted: expected an optional attribute";
    if (Attribute attr = std::get<Attribute>(items.front()))
      result = attr;
    items.pop_front();
    return tavrel::success();
  }
  LogicalResult readType(Type &) override { return tavrel::failure(); }
  using DialectBytecodeReader::readAttribute;
  using DialectBytecodeReader::readOptionalAttribute;

  bool consumedAll() const { return items.empty(); }

private:
  TavrelContext *ctx;
  int64_t version;
  std::deque<Item> items;
};

} // namespace kolt_test

#endif // TAVREL_TESTS_UNIT_BYTECODE_TEST_SUPPORT_H
