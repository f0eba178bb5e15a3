//===- asm_TestDialect.h - Ops and attribute hooks for parser tests -*- C++ -*-===//
//
// The "asmtest" dialect exercises the parser API from the places hooks use
// it: an attribute hook reading each kind of piece (`#asmtest.int8<...>`,
// `#asmtest.kw<...>`, ...), an op suggesting result and block-argument
// names, and ops with custom forms over operand lists and dynamic index
// lists.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_TEST_ASMTESTDIALECT_H
#define TAVREL_ASM_TEST_ASMTESTDIALECT_H

#include "tavrel/asm/DynamicIndexList.h"
#include "tavrel/asm/OpAsmInterface.h"
#include "tavrel/asm/OpImplementation.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

namespace tavrel {
namespace asmtest {

/// Generic-form op whose first result is `%mapped` and whose block
/// arguments are `%in`, unless string attributes "result_name" and
/// "arg_name" suggest others.
class HintOp : public Op<HintOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                         OpTrait::VariadicRegions, OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.hint"; }
  void getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
    if (getOperation()->getNumResults())
      setNameFn(getOperation()->getResult(0), suggested("result_name", "mapped"));
  }
  void getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
    for (Block& block : region)
      for (BlockArgument arg : block.getArguments())
        setNameFn(arg, suggested("arg_name", "in"));
  }

private:
  StringRef suggested(StringRef attrName, StringRef fallback) {
    auto name = dyn_cast_or_null<StringAttr>(getOperation()->getDiscardableAttr(attrName));
    return name ? name.getValue() : fallback;
  }
};

/// `asmtest.dyn [0, %a, 4] : index`: the integers in `static` (dynamic where
/// a value stands), the values as operands.
class DynOp
    : public Op<DynOp, OpTrait::VariadicOperands, OpTrait::ZeroResults, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.dyn"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    SmallVector<OpAsmParser::UnresolvedOperand> values;
    DenseI64ArrayAttr integers;
    Type type;
    if (parseDynamicIndexList(parser, values, integers) || parser.parseColonType(type) ||
        parser.resolveOperands(values, type, state.operands))
      return failure();
    state.addAttribute("static", integers);
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer.getStream() << " ";
    auto integers = cast<DenseI64ArrayAttr>(getOperation()->getDiscardableAttr("static"));
    printDynamicIndexList(printer, getOperation(), getOperation()->getOperands(),
                          integers.asArrayRef());
    printer.getStream() << " : index";
  }
};

/// `asmtest.pair %a, %b : T, U -> R`: resolves against the listed types.
class PairOp
    : public Op<PairOp, OpTrait::VariadicOperands, OpTrait::OneResult, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.pair"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    SmallVector<OpAsmParser::UnresolvedOperand> operands;
    SmallVector<Type> types, results;
    SMLoc loc = parser.getCurrentLocation();
    if (parser.parseOperandList(operands) || parser.parseColonTypeList(types) ||
        parser.parseArrowTypeList(results) ||
        parser.resolveOperands(operands, TypeRange(ArrayRef<Type>(types)), loc, state.operands))
      return failure();
    state.addTypes(TypeRange(ArrayRef<Type>(results)));
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer.getStream() << " ";
    printer.printOperands(getOperation()->getOperands());
    printer.getStream() << " : ";
    printer << getOperation()->getOperandTypes();
    printer.printArrowTypeList(getOperation()->getResultTypes());
  }
};

/// `asmtest.unread` and `asmtest.unread -> (T, U)`: a hook that says it reads
/// no state location.
class UnreadOp
    : public Op<UnreadOp, OpTrait::ZeroOperands, OpTrait::VariadicResults, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.unread"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    parser.declareStateLocationUnused();
    SmallVector<Type> results;
    if (parser.parseOptionalArrowTypeList(results))
      return failure();
    state.addTypes(TypeRange(ArrayRef<Type>(results)));
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer.printOptionalArrowTypeList(getOperation()->getResultTypes());
  }
};

/// `asmtest.seen`: keeps the location its hook was given under "seen".
class SeenOp
    : public Op<SeenOp, OpTrait::ZeroOperands, OpTrait::ZeroResults, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.seen"; }
  static ParseResult parse(OpAsmParser&, OperationState& state) {
    if (state.location)
      state.addAttribute("seen", state.location);
    return success();
  }
  void print(OpAsmPrinter&) {}
};

/// `asmtest.wrap { ops }`: a body in a region the parser hands out; a region
/// handed out with blocks in it is reported.
class WrapOp : public Op<WrapOp, OpTrait::ZeroOperands, OpTrait::ZeroResults, OpTrait::OneRegion,
                         OpTrait::NoTerminator> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "asmtest.wrap"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    std::unique_ptr<Region> body = parser.takeEmptyRegion();
    if (!body->empty())
      return parser.emitError(parser.getCurrentLocation(), "region handed out with blocks");
    if (parser.parseRegion(*body, {}))
      return failure();
    state.addRegion(std::move(body));
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer.getStream() << " ";
    printer.printRegion(getOperation()->getRegion(0));
  }
};

/// Attribute hooks reading one kind of piece each; the mnemonics are the
/// completion tokens.
class AsmTestDialect : public Dialect {
public:
  explicit AsmTestDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<AsmTestDialect>()) {
    addOperations<HintOp, DynOp, PairOp, UnreadOp, SeenOp, WrapOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "asmtest"; }

  Attribute parseAttribute(DialectAsmParser& parser, Type) const override {
    static constexpr StringRef mnemonics[] = {"int8", "kw", "ranked", "shaped", "str", "list"};
    StringRef mnemonic;
    if (failed(parser.parseOptionalKeyword(&mnemonic)))
      return Attribute();
    if (mnemonic.empty()) {
      parser.codeCompleteExpectedTokens(mnemonics);
      return Attribute();
    }
    TavrelContext* ctx = getContext();
    if (parser.parseLess())
      return Attribute();
    Attribute result;
    if (mnemonic == "int8") {
      int8_t value;
      if (parser.parseInteger(value))
        return Attribute();
      result = IntegerAttr::get(IntegerType::get(ctx, 8), int64_t(value));
    } else if (mnemonic == "kw") {
      std::string text;
      if (parser.parseKeywordOrString(&text))
        return Attribute();
      result = StringAttr::get(ctx, StringRef(text));
    } else if (mnemonic == "ranked") {
      RankedTensorType type;
      if (parser.parseType(type))
        return Attribute();
      result = TypeAttr::get(type);
    } else if (mnemonic == "shaped") {
      ShapedType type;
      if (parser.parseType(type))
        return Attribute();
      result = TypeAttr::get(type);
    } else if (mnemonic == "str") {
      StringAttr str;
      if (parser.parseAttribute(str))
        return Attribute();
      result = str;
    } else if (mnemonic == "list") {
      SmallVector<Attribute> values;
      if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
            int64_t value;
            if (parser.parseInteger(value))
              return failure();
            values.push_back(IntegerAttr::get(IntegerType::get(ctx, 64), value));
            return success();
          }))
        return Attribute();
      result = ArrayAttr::get(ctx, values);
    } else {
      (void)(parser.emitError(parser.getNameLoc(), "unknown mnemonic ") << mnemonic);
      return Attribute();
    }
    if (parser.parseGreater())
      return Attribute();
    return result;
  }
};

} // namespace asmtest
} // namespace tavrel

#endif // TAVREL_ASM_TEST_ASMTESTDIALECT_H
