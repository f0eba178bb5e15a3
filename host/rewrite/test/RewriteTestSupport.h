//===- RewriteTestSupport.h - Fixture of the rewriting tests ----*- C++ -*-===//
//
// A context with the rwtest dialect, a parser for generic-form snippets
// (wrapped in a module) and small queries over the result.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_TEST_REWRITETESTSUPPORT_H
#define TAVREL_REWRITE_TEST_REWRITETESTSUPPORT_H

#include "RewriteTestDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OwningOpRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace rwtest {

class RewriteTest : public ::testing::Test {
protected:
  RewriteTest() { context.getOrLoadDialect<RwTestDialect>(); }

  /// Parses `text` (generic-form ops) into a module; fails the test on error.
  OwningOpRef<Operation*> parse(StringRef text) {
    ParserConfig config(&context);
    OwningOpRef<Operation*> module = parseSourceString(text, config);
    EXPECT_TRUE(module) << "could not parse:\n" << std::string(text);
    return module;
  }

  /// Ops named `name` nested in `root`, in walk order.
  static std::vector<Operation*> opsNamed(Operation* root, StringRef name) {
    std::vector<Operation*> found;
    root->walk<WalkOrder::PreOrder>([&](Operation* op) {
      if (op->getName().getStringRef() == name)
        found.push_back(op);
    });
    return found;
  }
  /// The first op named `name`, or null.
  static Operation* firstNamed(Operation* root, StringRef name) {
    std::vector<Operation*> found = opsNamed(root, name);
    return found.empty() ? nullptr : found.front();
  }
  static size_t count(Operation* root, StringRef name) { return opsNamed(root, name).size(); }
  /// The integer value of a constant op.
  static int64_t constantValue(Operation* op) {
    return cast<IntegerAttr>(op->getAttr("value")).getInt();
  }

  TavrelContext context;
};

} // namespace rwtest
} // namespace tavrel

#endif // TAVREL_REWRITE_TEST_REWRITETESTSUPPORT_H
