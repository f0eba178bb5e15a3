//===- BuiltinOps.h - The module op ---------------------------------*- C++ -*-===//
//
// `builtin.module` holds parsed and built IR: one region with one block, no
// terminator, isolated from above, with an optional symbol name kept in its
// properties ("sym_name"). It prints as `module`; its parse and print hooks
// are defined by the text parser/printer in host/asm.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BUILTINOPS_H
#define TAVREL_IR_BUILTINOPS_H

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OpDefinition.h"

#include <optional>

namespace tavrel {
class OpBuilder;

class ModuleOp : public Op<ModuleOp, OpTrait::OneRegion, OpTrait::ZeroOperands,
                           OpTrait::ZeroResults, OpTrait::ZeroSuccessors, OpTrait::SingleBlock,
                           OpTrait::NoTerminator, OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;

  struct Properties {
    StringAttr sym_name;
    friend bool operator==(const Properties& a, const Properties& b) {
      return a.sym_name == b.sym_name;
    }
  };

  static constexpr StringRef getOperationName() { return "builtin.module"; }
  static ArrayRef<StringRef> getAttributeNames();

  /// A module with an empty body block, in no block.
  static ModuleOp create(Location loc, std::optional<StringRef> name = std::nullopt);
  static void build(OpBuilder& builder, OperationState& state,
                    std::optional<StringRef> name = std::nullopt);

  Block* getBody() { return &getBodyRegion().front(); }
  Region& getBodyRegion() { return getOperation()->getRegion(0); }
  std::optional<StringRef> getSymName();
  StringAttr getSymNameAttr();
  void setSymNameAttr(StringAttr name);
  /// Appends `op` to the body.
  void push_back(Operation* op);
  Block::iterator begin() { return getBody()->begin(); }
  Block::iterator end() { return getBody()->end(); }

  // Assembly (the text layer supplies the bodies through TextFormHooks).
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

} // namespace tavrel

#endif // TAVREL_IR_BUILTINOPS_H
