//===- foundation_attributes_test.cpp - The enum attributes ---------------===//
//
// Uniquing and values of the six enum attributes, their printed forms, and
// the parser's answers where the text tests cannot look: the columns of the
// two errors of a bad keyword, and the mnemonics offered at a completion
// point.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

// The tests check the enum attributes of the Brivel dialect from creation to text and back:
// equality by kind and value, registration order, printing, parsing, error positions and code
// completion. Each test gets a new fixture, hence a new context with the dialect loaded and no
// attributes left over from another test. Printing goes through the fixture's print helper, and
// failing parses go through parseErrors, which turns the captured diagnostics into column and
// message pairs.
class FoundationAttributes : public ::testing::Test {
protected:
  // Loading the dialect registers its attribute kinds, which has to happen before a test gets or
  // parses one.
  FoundationAttributes() { dialect = context.getOrLoadDialect<BrivelDialect>(); }

  std::string print(Attribute attr) {
    std::string text;
    quarn::raw_string_ostream os(text);
    attr.print(os);
    // Pushes any buffered output into `text` before it is returned.
    os.flush();
    return text;
  }

  TavrelContext context;
  // Owned by `context`, so the pointer is good for as long as the fixture lives.
  BrivelDialect* dialect = nullptr;
};

TEST_F(FoundationAttributes, EqualValuesGiveTheSameAttribute) {
  EXPECT_EQ(UnaryFnAttr::get(&context, UnaryFn::exp), UnaryFnAttr::get(&context, UnaryFn::exp));
  EXPECT_NE(UnaryFnAttr::get(&context, UnaryFn::exp), UnaryFnAttr::get(&context, UnaryFn::log));
  // The same number in two kinds is two attributes.
  EXPECT_NE(Attribute(UnaryFnAttr::get(&context, UnaryFn::exp)),
            Attribute(ElementwiseKindAttr::get(&context, ElementwiseKind::exp)));
  // Both sides are converted to the common base class, because the two attribute classes differ
  // and could not be compared as they are.
  EXPECT_NE(Attribute(TernaryFnAttr::get(&context, TernaryFn::select)),
            Attribute(TypeFnAttr::get(&context, TypeFn::cast_signed)));
}

TEST_F(FoundationAttributes, KindsBelongToTheDialectUnderTheirNames) {
  struct Case {
    // Holding the base class lets all kinds share one table. The conversion keeps the concrete
    // kind, which the abstract attribute still names.
    Attribute attr;
    const char* name;
  };
  const Case cases[] = {
      {ElementwiseKindAttr::get(&context, ElementwiseKind::add), "brivel.elementwise_kind"},
      {UnaryFnAttr::get(&context, UnaryFn::exp), "brivel.unary_fn"},
      {BinaryFnAttr::get(&context, BinaryFn::add), "brivel.binary_fn"},
      {TernaryFnAttr::get(&context, TernaryFn::select), "brivel.ternary_fn"},
      {TypeFnAttr::get(&context, TypeFn::cast_signed), "brivel.type_fn"},
      {IteratorTypeAttr::get(&context, utils::IteratorType::parallel), "brivel.iterator_type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.attr.getAbstractAttribute().getName(), c.name);
    EXPECT_EQ(c.attr.getDialect(), dialect);
  }
  // Registered in this order, before anything else of the dialect.
  std::vector<TypeID> expected = {ElementwiseKindAttr::getTypeID(), UnaryFnAttr::getTypeID(),
                                  BinaryFnAttr::getTypeID(),        TernaryFnAttr::getTypeID(),
                                  TypeFnAttr::getTypeID(),          IteratorTypeAttr::getTypeID()};
  // The whole list is compared, in order, so adding, dropping or moving a registration changes the
  // outcome.
  ArrayRef<TypeID> registered = dialect->getRegisteredAttributes();
  EXPECT_EQ(std::vector<TypeID>(registered.begin(), registered.end()), expected);
}

TEST_F(FoundationAttributes, ValuesAreStoredUncheckedAndPrintWithTheirKeyword) {
  struct Case {
    Attribute attr;
    const char* text;
  };
  const Case cases[] = {
      {ElementwiseKindAttr::get(&context, ElementwiseKind::select),
       "#brivel.elementwise_kind<select>"},
      {UnaryFnAttr::get(&context, UnaryFn::log2), "#brivel.unary_fn<log2>"},
      {BinaryFnAttr::get(&context, BinaryFn::max_unsigned), "#brivel.binary_fn<max_unsigned>"},
      {TernaryFnAttr::get(&context, TernaryFn::select), "#brivel.ternary_fn<select>"},
      {TypeFnAttr::get(&context, TypeFn::cast_unsigned), "#brivel.type_fn<cast_unsigned>"},
      {IteratorTypeAttr::get(&context, utils::IteratorType::reduction),
       "#brivel.iterator_type<reduction>"},
      // Values that are no case keep their number and print no keyword.
      {TypeFnAttr::get(&context, TypeFn(7)), "#brivel.type_fn<>"},
      {UnaryFnAttr::get(&context, UnaryFn(25)), "#brivel.unary_fn<>"},
      {IteratorTypeAttr::get(&context, utils::IteratorType(2)), "#brivel.iterator_type<>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(print(c.attr), c.text);
  // get() does not check that the number is a declared case. An attribute like this one prints as
  // #brivel.type_fn<>, text that the parser refuses, so it does not survive a round trip through
  // text.
  EXPECT_EQ(unsigned(TypeFnAttr::get(&context, TypeFn(7)).getValue()), 7u);
  // All 32 bits are set, which shows that storage neither narrows the value nor keeps it from
  // being read back.
  EXPECT_EQ(unsigned(ElementwiseKindAttr::get(&context, ElementwiseKind(0xFFFFFFFFu)).getValue()),
            0xFFFFFFFFu);
}

TEST_F(FoundationAttributes, TextParsesToTheAttributeOfThatValue) {
  EXPECT_EQ(parseAttribute("#brivel.unary_fn<exp>", &context),
            Attribute(UnaryFnAttr::get(&context, UnaryFn::exp)));
  // The quoted spelling is accepted as well and gives the same attribute as the bare keyword.
  EXPECT_EQ(parseAttribute("#brivel.unary_fn<\"exp\">", &context),
            Attribute(UnaryFnAttr::get(&context, UnaryFn::exp)));
  // The expected value is written as a number on purpose: it pins `select` to 35, so inserting or
  // reordering enum cases before it fails here.
  EXPECT_EQ(parseAttribute("#brivel.elementwise_kind<select>", &context),
            Attribute(ElementwiseKindAttr::get(&context, ElementwiseKind(35))));
  EXPECT_EQ(parseAttribute("#brivel.iterator_type<reduction>", &context),
            Attribute(IteratorTypeAttr::get(&context, utils::IteratorType::reduction)));
}

/// (line 1) column and message of each error of parsing `text` alone.
std::vector<std::pair<unsigned, std::string>> parseErrors(TavrelContext& context,
                                                          quarn::StringRef text) {
  // Has to be in place before the parse, so that the errors land in its list.
  CapturingDiagnosticHandler handler(&context);
  EXPECT_FALSE(parseAttribute(text, &context));
  std::vector<std::pair<unsigned, std::string>> errors;
  for (const CapturedDiagnostic& d : handler.getDiagnostics()) {
    // The cast gives null for a location without a file position. Such an error is recorded with
    // column 0, which cannot be mistaken for a real column because those count from 1.
    auto loc = dyn_cast<FileLineColLoc>(d.location);
    errors.emplace_back(loc ? loc.getColumn() : 0, d.message);
  }
  return errors;
}

// `select` is a valid keyword of another enum but not of BinaryFn. It is six characters long, so
// the position after it is 19 + 6 = 25. "#brivel.type_fn<" has 16 characters, which puts its '>'
// at 17, and "#brivel." has 8, which puts `foo` at 9.
TEST_F(FoundationAttributes, AnUnknownKeywordIsReportedAtItThenAtTheCurrentPosition) {
  using Errors = std::vector<std::pair<unsigned, std::string>>;
  // "#brivel.binary_fn<" is 18 characters: the keyword starts at column 19,
  // the '>' after it at column 25.
  EXPECT_EQ(parseErrors(context, "#brivel.binary_fn<select>"),
            (Errors{{19, "expected ::tavrel::brivel::BinaryFn to be one of: add, sub, mul, div, "
                         "div_unsigned, max_signed, min_signed, max_unsigned, min_unsigned, powf"},
                    {25, "failed to parse BinaryFnAttr parameter 'value' which is to be a "
                         "`::tavrel::brivel::BinaryFn`"}}));
  // No keyword at all: the framework's message, then the failure message,
  // both where the '>' stands.
  EXPECT_EQ(parseErrors(context, "#brivel.type_fn<>"),
            (Errors{{17, "expected valid keyword or string"},
                    {17, "failed to parse TypeFnAttr parameter 'value' which is to be a "
                         "`::tavrel::brivel::TypeFn`"}}));
  // The mnemonic is reported at its own position, and only once.
  EXPECT_EQ(parseErrors(context, "#brivel.foo<exp>"),
            (Errors{{9, "unknown attribute `foo` in dialect `brivel`"}}));
}

TEST_F(FoundationAttributes, ACompletionPointOffersTheSixMnemonicsInOrder) {
  // Needed for the parser to know func.func and get as far as the attribute.
  context.getOrLoadDialect<func::FuncDialect>();
  std::string source = "func.func @f() attributes {a = #brivel.}";
  ParserConfig config(&context);
  // The only '}' comes right after "#brivel.", so completion is asked for where a mnemonic would
  // start.
  config.setCodeCompletionOffset(source.find('}'));
  // The source is incomplete, so the parse result is dropped and any errors are caught here. What
  // counts is the token list that the parse leaves in `config`.
  CapturingDiagnosticHandler handler(&context);
  (void)parseSourceString(source, config);
  EXPECT_EQ(config.getCompletionTokens(),
            (std::vector<std::string>{"elementwise_kind", "unary_fn", "binary_fn", "ternary_fn",
                                      "type_fn", "iterator_type"}));
}

} // namespace
