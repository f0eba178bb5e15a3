//===- BuiltinDialect.cpp - The builtin dialect and the module op ---------===//

#include "tavrel/ir/BuiltinDialect.h"

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;

// Sets up the builtin dialect and implements its module op. The constructor registers the builtin
// types, attributes and locations, then the op itself. A module is made through create, which has
// build fill an OperationState and then turns that state into an operation. The optional module
// name lives in one property, sym_name, and most of the other methods read or write it, convert it
// to and from attribute form, hash it or check its kind.
BuiltinDialect::BuiltinDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<BuiltinDialect>()) {
  registerBuiltinAttributesAndTypes(context, this);
  addOperations<ModuleOp>();
}

BuiltinDialect::~BuiltinDialect() = default;

//===----------------------------------------------------------------------===//
// ModuleOp
//===----------------------------------------------------------------------===//

ArrayRef<StringRef> ModuleOp::getAttributeNames() {
  static const StringRef names[] = {"sym_name"};
  return names;
}

void ModuleOp::build(OpBuilder& builder, OperationState& state, std::optional<StringRef> name) {
  // The body block is made here, so a new module has one for push_back to append to.
  state.addRegion()->emplaceBlock();
  // Without a name the property stays null; an empty name still creates a StringAttr, so the two
  // cases differ.
  if (name)
    state.getOrAddProperties<Properties>().sym_name = StringAttr::get(builder.getContext(), *name);
}

ModuleOp ModuleOp::create(Location loc, std::optional<StringRef> name) {
  OpBuilder builder(loc.getContext());
  OperationState state(loc, getOperationName());
  requireRegisteredOperation(state.name);
  build(builder, state, name);
  return cast<ModuleOp>(Operation::create(state));
}

std::optional<StringRef> ModuleOp::getSymName() {
  if (StringAttr attr = getSymNameAttr())
    return attr.getValue();
  return std::nullopt;
}

StringAttr ModuleOp::getSymNameAttr() {
  return getProperties().sym_name;
}

void ModuleOp::setSymNameAttr(StringAttr name) {
  getProperties().sym_name = name;
}

void ModuleOp::push_back(Operation* op) {
  getBody()->push_back(op);
}

LogicalResult ModuleOp::setPropertiesFromAttr(Properties& prop, Attribute attr,
                                              function_ref<InFlightDiagnostic()> emitError) {
  DictionaryAttr dict = detail::getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  return detail::readPropertyEntry(dict, "sym_name", prop.sym_name, emitError);
}

Attribute ModuleOp::getPropertiesAsAttr(TavrelContext* ctx, const Properties& prop) {
  // An unnamed module answers a null attribute, not an empty dictionary.
  if (!prop.sym_name)
    return Attribute();
  NamedAttrList list;
  list.append("sym_name", prop.sym_name);
  return list.getDictionary(ctx);
}

hash_code ModuleOp::computePropertiesHash(const Properties& prop) {
  // Hashes the pointer, not the characters, which relies on equal names sharing one uniqued
  // StringAttr.
  return quarn::hash_combine(prop.sym_name.getAsOpaquePointer());
}

std::optional<Attribute> ModuleOp::getInherentAttr(TavrelContext*, const Properties& prop,
                                                   StringRef name) {
  // The known name is answered even when unset, as an engaged optional holding a null attribute;
  // nullopt means the name is not an inherent attribute.
  if (name == "sym_name")
    return Attribute(prop.sym_name);
  return std::nullopt;
}

void ModuleOp::setInherentAttr(Properties& prop, StringRef name, Attribute value) {
  // A null value or one that is not a string clears the name without any report;
  // verifyInherentAttrs is where a wrong kind is diagnosed.
  if (name == "sym_name")
    prop.sym_name = dyn_cast_or_null<StringAttr>(value);
}

void ModuleOp::populateInherentAttrs(TavrelContext*, const Properties& prop, NamedAttrList& attrs) {
  if (prop.sym_name)
    attrs.append("sym_name", prop.sym_name);
}

LogicalResult ModuleOp::verifyInherentAttrs(OperationName, NamedAttrList& attrs,
                                            function_ref<InFlightDiagnostic()> emitError) {
  Attribute name = attrs.get("sym_name");
  if (name && !isa<StringAttr>(name)) {
    // The callback may be empty, in which case the caller gets the failure without a message.
    if (emitError)
      emitError() << "attribute 'sym_name' failed to satisfy constraint: "
                     "string attribute";
    return failure();
  }
  return success();
}
