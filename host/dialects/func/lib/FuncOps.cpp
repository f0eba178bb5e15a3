//===- FuncOps.cpp - The func dialect: functions and return ---------------===//
#include "tavrel/dialects/func/FuncOps.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Region.h"

using namespace tavrel;
using namespace tavrel::func;

// Implements `func.func` and `func.return`: how they are built, checked, parsed and printed, and
// how a function's two properties are exchanged with generic attributes. `build` and `parse` both
// fill an OperationState, and both leave the region empty unless `parse` reads a body. An empty
// region is what marks a declaration, and `verify`, `print` and `getArguments` branch on it. The
// accessors tolerate missing properties, so callers can use them before `verify` has accepted the
// op. The return op holds no signature of its own and checks its operands against the enclosing
// function.
FuncDialect::FuncDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<FuncDialect>()) {
  addOperations<FuncOp, ReturnOp>();
}

FuncDialect::~FuncDialect() = default;

//===----------------------------------------------------------------------===//
// FuncOp
//===----------------------------------------------------------------------===//

ArrayRef<StringRef> FuncOp::getAttributeNames() {
  // Static storage keeps the returned ArrayRef valid after the call. The spellings must match the
  // literals used by the properties hooks below.
  static const StringRef names[] = {"function_type", "sym_name"};
  return names;
}

void FuncOp::build(OpBuilder& builder, OperationState& state, StringRef name, FunctionType type) {
  Properties& props = state.getOrAddProperties<Properties>();
  props.sym_name = StringAttr::get(builder.getContext(), name);
  props.function_type = TypeAttr::get(type);
  // The op requires exactly one region, so even a declaration gets one; it stays empty until
  // `addEntryBlock` or a caller adds a block.
  state.addRegion();
}

FuncOp FuncOp::create(Location loc, StringRef name, FunctionType type) {
  OpBuilder builder(loc.getContext());
  OperationState state(loc, getOperationName());
  requireRegisteredOperation(state.name);
  build(builder, state, name, type);
  return cast<FuncOp>(Operation::create(state));
}

StringAttr FuncOp::getSymNameAttr() {
  return getProperties().sym_name;
}
// A missing name and an empty name look alike here; `verify` tests the attribute itself to tell
// them apart.
StringRef FuncOp::getSymName() {
  StringAttr name = getSymNameAttr();
  return name ? name.getValue() : StringRef();
}

// Also null when the attribute holds a type other than a function type. `verify` tests the raw
// property first so that the two cases get different messages.
FunctionType FuncOp::getFunctionType() {
  TypeAttr type = getProperties().function_type;
  return type ? dyn_cast<FunctionType>(type.getValue()) : FunctionType();
}

ArrayRef<Type> FuncOp::getArgumentTypes() {
  FunctionType type = getFunctionType();
  return type ? type.getInputs() : ArrayRef<Type>();
}

ArrayRef<Type> FuncOp::getResultTypes() {
  FunctionType type = getFunctionType();
  return type ? type.getResults() : ArrayRef<Type>();
}

// Turns a declaration into a definition. The signature must be set first: with a null function
// type the block gets no arguments. Existing blocks are not checked for, so call it only while the
// body is empty.
Block* FuncOp::addEntryBlock() {
  Block& entry = getBody().emplaceBlock();
  for (Type input : getArgumentTypes())
    entry.addArgument(input, getLoc());
  return &entry;
}

ArrayRef<BlockArgument> FuncOp::getArguments() {
  if (getBody().empty())
    return {};
  return getBody().front().getArguments();
}

LogicalResult FuncOp::verify() {
  if (!getProperties().sym_name)
    return emitOpError("requires attribute 'sym_name'");
  if (!getProperties().function_type)
    return emitOpError("requires attribute 'function_type'");
  FunctionType type = getFunctionType();
  if (!type)
    return emitOpError("attribute 'function_type' failed to satisfy constraint: type "
                       "attribute of function type");
  // A declaration has no entry block to compare, and `front()` below needs one.
  if (getBody().empty())
    return success();
  Block& entry = getBody().front();
  ArrayRef<Type> inputs = type.getInputs();
  // The counts must agree before the loop, which indexes the block's arguments by input number.
  // With two inputs and one block argument, this check fails before `getArgument(1)` is reached.
  if (entry.getNumArguments() != inputs.size())
    return emitOpError("entry block must have ")
           << inputs.size() << " arguments to match function signature";
  for (unsigned i = 0; i < inputs.size(); ++i)
    if (entry.getArgument(i).getType() != inputs[i])
      return emitOpError("type of entry block argument #")
             << i << "(" << entry.getArgument(i).getType()
             << ") must match the type of the corresponding argument in function signature("
             << inputs[i] << ")";
  return success();
}

ParseResult FuncOp::parse(OpAsmParser& parser, OperationState& state) {
  StringAttr name;
  if (parser.parseSymbolName(name))
    return failure();
  // Arguments: named (`%a: T`, a definition) or bare types (a declaration).
  SmallVector<OpAsmParser::Argument, 4> arguments;
  SmallVector<Type, 4> inputs, results;
  bool named = false;
  if (parser.parseLParen())
    return failure();
  // Parser calls convert to true on failure. When `)` follows at once, both argument lists stay
  // empty and `named` stays false, so `@f()` is accepted with or without a body.
  if (failed(parser.parseOptionalRParen())) {
    OpAsmParser::Argument first;
    // There are three outcomes: no value means the text does not start a named argument, so bare
    // types are tried; a failed value is a malformed argument; success fixes the named form for
    // the rest of the list.
    OptionalParseResult firstArg =
        parser.parseOptionalArgument(first, /*allowType=*/true, /*allowAttrs=*/true);
    if (firstArg.has_value()) {
      if (failed(*firstArg))
        return failure();
      named = true;
      arguments.push_back(first);
      while (succeeded(parser.parseOptionalComma())) {
        OpAsmParser::Argument next;
        if (parser.parseArgument(next, /*allowType=*/true, /*allowAttrs=*/true))
          return failure();
        arguments.push_back(next);
      }
      // Copies the types so that both forms feed the same `inputs` list for the function type.
      for (auto& arg : arguments)
        inputs.push_back(arg.type);
    } else if (parser.parseTypeList(inputs)) {
      return failure();
    }
    if (parser.parseRParen())
      return failure();
  }
  if (parser.parseOptionalArrowTypeList(results))
    return failure();
  if (parser.parseOptionalAttrDictWithKeyword(state.attributes))
    return failure();
  state.addAttribute("sym_name", name);
  state.addAttribute("function_type",
                     TypeAttr::get(FunctionType::get(parser.getContext(), inputs, results)));
  // Added before it is known whether a body follows, because a declaration needs its empty region
  // too.
  Region* body = state.addRegion();
  // Passing `arguments` makes the names from the signature available as the entry block's
  // arguments. With bare types the list is empty.
  OptionalParseResult parsedBody = parser.parseOptionalRegion(*body, arguments);
  if (parsedBody.has_value())
    return *parsedBody;
  // Named arguments only make sense with a body: `@f(%a: i32)` alone is an error, while `@f(i32)`
  // alone is a declaration.
  if (named)
    return parser.emitError(parser.getCurrentLocation(), "expected '{' to begin a function body");
  return success();
}

void FuncOp::print(OpAsmPrinter& printer) {
  raw_ostream& os = printer.getStream();
  os << " ";
  printer.printSymbolName(getSymName());
  os << "(";
  // Mirrors the two forms `parse` accepts: bare types without a body, named arguments with one.
  if (isDeclaration()) {
    printer << TypeRange(getArgumentTypes());
  } else {
    bool first = true;
    for (BlockArgument arg : getArguments()) {
      if (!first)
        os << ", ";
      first = false;
      printer.printRegionArgument(arg);
    }
  }
  os << ")";
  printer.printOptionalArrowTypeList(TypeRange(getResultTypes()));
  // Only discardable attributes are printed, since the name and signature already appear in the
  // text above.
  printer.printOptionalAttrDictWithKeyword(getOperation()->getDiscardableAttrs());
  if (!isDeclaration()) {
    os << " ";
    // The entry block's arguments are left out because the signature has just named them.
    printer.printRegion(getBody(), /*printEntryBlockArgs=*/false,
                        /*printBlockTerminators=*/true);
  }
}

LogicalResult FuncOp::setPropertiesFromAttr(Properties& prop, Attribute attr,
                                            function_ref<InFlightDiagnostic()> emitError) {
  DictionaryAttr dict = tavrel::detail::getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  // The `||` stops at the first failure, so `sym_name` is not read once `function_type` fails.
  // When `sym_name` fails, `function_type` has already been processed, so `prop` should not be
  // relied on after a failure.
  return failure(
      failed(tavrel::detail::readPropertyEntry(dict, "function_type", prop.function_type,
                                               emitError)) ||
      failed(tavrel::detail::readPropertyEntry(dict, "sym_name", prop.sym_name, emitError)));
}

Attribute FuncOp::getPropertiesAsAttr(TavrelContext* ctx, const Properties& prop) {
  NamedAttrList list;
  if (prop.function_type)
    list.append("function_type", prop.function_type);
  if (prop.sym_name)
    list.append("sym_name", prop.sym_name);
  // With neither property set, the answer is a null attribute, not an empty dictionary.
  if (list.empty())
    return Attribute();
  return list.getDictionary(ctx);
}

// Hashes the handles' pointers, in line with `operator==`, which compares the same two handles.
// The values can differ between runs, so they must not be stored.
hash_code FuncOp::computePropertiesHash(const Properties& prop) {
  return quarn::hash_combine(prop.function_type.getAsOpaquePointer(),
                             prop.sym_name.getAsOpaquePointer());
}

// `nullopt` means the name is not a property of this op; a null Attribute inside the optional
// means the property exists but is unset.
std::optional<Attribute> FuncOp::getInherentAttr(TavrelContext*, const Properties& prop,
                                                 StringRef name) {
  if (name == "function_type")
    return Attribute(prop.function_type);
  if (name == "sym_name")
    return Attribute(prop.sym_name);
  return std::nullopt;
}

// A null value or one of the wrong attribute kind clears the property without a report; `verify`
// then finds it missing. Other names are ignored.
void FuncOp::setInherentAttr(Properties& prop, StringRef name, Attribute value) {
  if (name == "function_type")
    prop.function_type = dyn_cast_or_null<TypeAttr>(value);
  else if (name == "sym_name")
    prop.sym_name = dyn_cast_or_null<StringAttr>(value);
}

void FuncOp::populateInherentAttrs(TavrelContext*, const Properties& prop, NamedAttrList& attrs) {
  if (prop.function_type)
    attrs.append("function_type", prop.function_type);
  if (prop.sym_name)
    attrs.append("sym_name", prop.sym_name);
}

// Checks only the kinds of attributes that are present. Absent ones pass here and are caught by
// `verify`.
LogicalResult FuncOp::verifyInherentAttrs(OperationName, NamedAttrList& attrs,
                                          function_ref<InFlightDiagnostic()> emitError) {
  Attribute type = attrs.get("function_type");
  // The `isa<TypeAttr>` test must come first, as it makes the cast valid. A type attribute holding
  // `i32` passes it and fails the second test.
  if (type && !(isa<TypeAttr>(type) && isa<FunctionType>(cast<TypeAttr>(type).getValue()))) {
    // The callback may be empty, in which case the caller gets the failure without a message.
    if (emitError)
      emitError() << "attribute 'function_type' failed to satisfy constraint: type attribute "
                     "of function type";
    return failure();
  }
  Attribute name = attrs.get("sym_name");
  if (name && !isa<StringAttr>(name)) {
    if (emitError)
      emitError() << "attribute 'sym_name' failed to satisfy constraint: string attribute";
    return failure();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// ReturnOp
//===----------------------------------------------------------------------===//

void ReturnOp::build(OpBuilder&, OperationState& state, ValueRange operands) {
  state.addOperands(operands);
}

LogicalResult ReturnOp::verify() {
  // The parent is null for a return that is not inside any op, hence the `_or_null` form.
  auto function = dyn_cast_or_null<FuncOp>(getOperation()->getParentOp());
  if (!function)
    return emitOpError("expects parent op 'func.func'");
  ArrayRef<Type> results = function.getResultTypes();
  unsigned numOperands = getOperation()->getNumOperands();
  // Guards the indexing of `results` below. One operand in a function with two results is reported
  // as "has 1 operands" and "returns 2".
  if (numOperands != results.size())
    return emitOpError("has ") << numOperands << " operands, but enclosing function (@"
                               << function.getSymName() << ") returns " << results.size();
  for (unsigned i = 0; i < numOperands; ++i) {
    Type type = getOperation()->getOperand(i).getType();
    if (type != results[i])
      return emitOpError("type of return operand ")
             << i << " (" << type << ") doesn't match function result type (" << results[i]
             << ") in function @" << function.getSymName();
  }
  return success();
}

ParseResult ReturnOp::parse(OpAsmParser& parser, OperationState& state) {
  SmallVector<OpAsmParser::UnresolvedOperand, 4> operands;
  SmallVector<Type, 4> types;
  // Taken before the operands are read, so that errors from resolving them point at the start of
  // the list.
  SMLoc loc = parser.getCurrentLocation();
  if (parser.parseOperandList(operands) || parser.parseOptionalAttrDict(state.attributes))
    return failure();
  // A bare `func.return` has no colon or types. The number of types is not compared with the
  // operands here; both lists go to `resolveOperands`.
  if (!operands.empty() && parser.parseColonTypeList(types))
    return failure();
  return parser.resolveOperands(operands, TypeRange(ArrayRef<Type>(types)), loc, state.operands);
}

void ReturnOp::print(OpAsmPrinter& printer) {
  Operation* op = getOperation();
  if (op->getNumOperands() != 0) {
    printer.getStream() << " ";
    printer.printOperands(op->getOperands());
  }
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  // Stops before the colon, since `parse` reads a type list only after operands. Attributes come
  // before the colon for the same reason.
  if (op->getNumOperands() == 0)
    return;
  printer.getStream() << " : ";
  printer << op->getOperandTypes();
}
