//===- FuncOps.h - The func dialect: functions and return -------*- C++ -*-===//
//
// Test IR wraps ops in functions:
//
//   func.func @name(%arg0: tensor<4xf32>) -> tensor<4xf32> {
//     ...
//     func.return %0 : tensor<4xf32>
//   }
//   func.func @decl(i32) -> i32          // a declaration: no body
//
// `func.func` keeps its symbol name (`sym_name`) and signature
// (`function_type`) in its properties; its one region is isolated from above
// and its entry block's arguments are the inputs. `func.return` ends a
// function body; its operands must match the function's result types.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_FUNC_FUNCOPS_H
#define TAVREL_DIALECTS_FUNC_FUNCOPS_H

#include "tavrel/asm/OpAsmInterface.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"

#include <optional>

namespace tavrel {
class OpBuilder;

namespace func {

class FuncDialect : public Dialect {
public:
  explicit FuncDialect(TavrelContext* context);
  ~FuncDialect() override;
  static constexpr StringRef getDialectNamespace() { return "func"; }
};

class FuncOp : public Op<FuncOp, OpTrait::OneRegion, OpTrait::ZeroOperands, OpTrait::ZeroResults,
                         OpTrait::ZeroSuccessors, OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;

  struct Properties {
    TypeAttr function_type;
    StringAttr sym_name;
    friend bool operator==(const Properties& a, const Properties& b) {
      return a.function_type == b.function_type && a.sym_name == b.sym_name;
    }
  };

  static constexpr StringRef getOperationName() { return "func.func"; }
  static ArrayRef<StringRef> getAttributeNames();

  /// A function with an empty region (a declaration), in no block.
  static FuncOp create(Location loc, StringRef name, FunctionType type);
  static void build(OpBuilder& builder, OperationState& state, StringRef name, FunctionType type);

  StringRef getSymName();
  StringAttr getSymNameAttr();
  /// Null when the property is missing (unverified IR).
  FunctionType getFunctionType();
  ArrayRef<Type> getArgumentTypes();
  ArrayRef<Type> getResultTypes();
  Region& getBody() { return getOperation()->getRegion(0); }
  bool isDeclaration() { return getBody().empty(); }
  /// Adds the entry block with one argument per input; answers it.
  Block* addEntryBlock();
  /// The entry block's arguments (empty for a declaration).
  ArrayRef<BlockArgument> getArguments();

  LogicalResult verify();
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);

  // Properties hooks.
  static LogicalResult setPropertiesFromAttr(Properties& prop, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError);
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& prop);
  static hash_code computePropertiesHash(const Properties& prop);
  static std::optional<Attribute> getInherentAttr(TavrelContext* ctx, const Properties& prop,
                                                  StringRef name);
  static void setInherentAttr(Properties& prop, StringRef name, Attribute value);
  static void populateInherentAttrs(TavrelContext* ctx, const Properties& prop,
                                    NamedAttrList& attrs);
  static LogicalResult verifyInherentAttrs(OperationName opName, NamedAttrList& attrs,
                                           function_ref<InFlightDiagnostic()> emitError);
};

class ReturnOp
    : public Op<ReturnOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, OpTrait::IsTerminator, OpTrait::ReturnLike,
                OpTrait::HasParent<FuncOp>::Impl> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "func.return"; }

  static void build(OpBuilder& builder, OperationState& state, ValueRange operands = {});

  LogicalResult verify();
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
};

} // namespace func
} // namespace tavrel

#endif // TAVREL_DIALECTS_FUNC_FUNCOPS_H
