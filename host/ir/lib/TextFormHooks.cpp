//===- TextFormHooks.cpp - Printing and parse defaults of the IR classes ---===//
//
// The IR classes' `print` members and the dialect base's default parse hooks
// call through the table the text layer installs; without one, printing
// writes a placeholder so that diagnostics still read.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/TextFormHooks.h"

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Types.h"
#include "tavrel/ir/Value.h"

#include <atomic>

using namespace tavrel;

namespace {
// Connects the IR classes to a text layer through one process-wide pointer to a table of hooks.
// The print members load the pointer on each call and forward to the table, or write a placeholder
// when it is null. The parse defaults and the module's own print and parse use the same pointer
// but write no placeholder. Install the table before any text is needed; until then parsing fails.
std::atomic<const detail::TextFormHooks*> installedHooks{nullptr};

/// The installed table, or null after writing the placeholder to `os`.
const detail::TextFormHooks* hooksOr(raw_ostream& os) {
  const detail::TextFormHooks* hooks = installedHooks.load(std::memory_order_acquire);
  if (!hooks)
    os << "<<no text printer linked>>";
  return hooks;
}
} // namespace

// Stores the pointer alone, so the table must outlive its use. The release store pairs with the
// acquire loads: a thread that sees the pointer also sees the fields filled in before it. Passing
// null brings the placeholder back.
void detail::installTextFormHooks(const TextFormHooks* hooks) {
  installedHooks.store(hooks, std::memory_order_release);
}

// May return null and writes nothing in that case, so callers choose their own fallback.
const detail::TextFormHooks* detail::getTextFormHooks() {
  return installedHooks.load(std::memory_order_acquire);
}

void Type::print(raw_ostream& os) const {
  if (auto* hooks = hooksOr(os))
    hooks->printType(*this, os);
}

void Attribute::print(raw_ostream& os, bool elideType) const {
  if (auto* hooks = hooksOr(os))
    hooks->printAttribute(*this, os, elideType);
}

void AffineExpr::print(raw_ostream& os) const {
  if (auto* hooks = hooksOr(os))
    hooks->printAffineExpr(*this, os);
}

void AffineMap::print(raw_ostream& os) const {
  if (auto* hooks = hooksOr(os))
    hooks->printAffineMap(*this, os);
}

void Location::print(raw_ostream& os) const {
  if (auto* hooks = hooksOr(os))
    hooks->printLocation(*this, os);
}

void Operation::print(raw_ostream& os, const OpPrintingFlags& flags) {
  if (auto* hooks = hooksOr(os))
    hooks->printOperation(this, os, flags);
}

void Operation::dump() {
  print(quarn::errs());
  quarn::errs() << "\n";
}

void Block::print(raw_ostream& os) {
  if (auto* hooks = hooksOr(os))
    hooks->printBlock(this, os);
}

void Block::dump() {
  print(quarn::errs());
  quarn::errs() << "\n";
}

void Value::print(raw_ostream& os) const {
  if (!*this) {
    os << "<<NULL VALUE>>";
    return;
  }
  // A result prints its whole defining op, with no mark of which result was meant.
  if (Operation* op = getDefiningOp()) {
    op->print(os);
    return;
  }
  // Not null and without a defining op, the value can only be a block argument, so the unchecked
  // cast form fits.
  auto arg = cast<BlockArgument>(*this);
  os << "<block argument> of type '";
  getType().print(os);
  os << "' at index: " << arg.getArgNumber();
}

void Value::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, Value value) {
  value.print(os);
  return os;
}

// Returns a null attribute in either case; the hook only adds the error message, so without a
// table the failure is silent.
Attribute Dialect::parseAttribute(DialectAsmParser& parser, Type) const {
  if (const detail::TextFormHooks* hooks = detail::getTextFormHooks())
    hooks->reportNoParseHook(parser, *this, "attribute");
  return Attribute();
}

Type Dialect::parseType(DialectAsmParser& parser) const {
  if (const detail::TextFormHooks* hooks = detail::getTextFormHooks())
    hooks->reportNoParseHook(parser, *this, "type");
  return Type();
}

ParseResult ModuleOp::parse(OpAsmParser& parser, OperationState& state) {
  const detail::TextFormHooks* hooks = detail::getTextFormHooks();
  // Fails without a message, as there is no table to report through.
  if (!hooks)
    return failure();
  return hooks->parseModule(parser, state);
}

// Without a table this prints nothing at all.
void ModuleOp::print(OpAsmPrinter& printer) {
  if (const detail::TextFormHooks* hooks = detail::getTextFormHooks())
    hooks->printModule(*this, printer);
}
