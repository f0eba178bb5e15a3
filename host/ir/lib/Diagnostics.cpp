//===- Diagnostics.cpp - Diagnostics and their engine ---------------------===//
//
// Building messages, the handler stack and the default rendering
// "FILE:LINE:COL: error: MESSAGE".
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/Diagnostics.h"

#include "tavrel/ir/Context.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/OperationSupport.h"

#include <algorithm>
#include <cstdio>

using namespace tavrel;

// Builds diagnostics, routes them to handlers and renders those that no handler takes. The
// emitters return an InFlightDiagnostic, which collects text and notes and hands its Diagnostic to
// the engine when it is destroyed or reported. The engine offers it to the handlers from newest to
// oldest until one succeeds, and otherwise prints it to the error stream. Scoped handlers register
// themselves with the engine and unregister on destruction, and the capturing one stores plain
// text copies and ends the search.
StringRef tavrel::getSeverityName(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::Note:
    return "note";
  case DiagnosticSeverity::Warning:
    return "warning";
  case DiagnosticSeverity::Error:
    return "error";
  case DiagnosticSeverity::Remark:
    return "remark";
  }
  // Reached only for a value outside the enumeration, which is then named as an error.
  return "error";
}

//===----------------------------------------------------------------------===//
// Diagnostic
//===----------------------------------------------------------------------===//

Diagnostic& Diagnostic::operator<<(const Twine& text) {
  // The Twine is rendered at once, so the temporaries it refers to need not outlive the call.
  message += text.str();
  return *this;
}

namespace {
/// Appends the text form of `printable` (anything with print(raw_ostream&)).
template <typename PrintableT>
void appendPrinted(std::string& message, const PrintableT& printable) {
  quarn::raw_string_ostream os(message);
  printable.print(os);
  os.flush();
}
} // namespace

Diagnostic& Diagnostic::operator<<(double value) {
  quarn::raw_string_ostream os(message);
  os << value;
  os.flush();
  return *this;
}

Diagnostic& Diagnostic::operator<<(Type type) {
  // A null handle becomes a marker in the text, so a message about broken IR can still be built
  // without printing through null.
  if (!type)
    message += "<<NULL TYPE>>";
  else
    appendPrinted(message, type);
  return *this;
}

Diagnostic& Diagnostic::operator<<(Attribute attr) {
  if (!attr)
    message += "<<NULL ATTRIBUTE>>";
  else
    appendPrinted(message, attr);
  return *this;
}

// Appends the bare string value, not the printed form of the attribute. Null goes to the Attribute
// overload, which writes its marker.
Diagnostic& Diagnostic::operator<<(StringAttr attr) {
  if (!attr)
    return *this << Attribute();
  return *this << attr.getValue();
}

Diagnostic& Diagnostic::operator<<(AffineMap map) {
  appendPrinted(message, map);
  return *this;
}

Diagnostic& Diagnostic::operator<<(OperationName name) {
  return *this << name.getStringRef();
}

void Diagnostic::appendSigned(int64_t value) {
  message += std::to_string(value);
}
void Diagnostic::appendUnsigned(uint64_t value) {
  message += std::to_string(value);
}

// A note without a location takes that of its parent. Notes are held by pointer, so the returned
// reference stays valid when more notes are attached.
Diagnostic& Diagnostic::attachNote(std::optional<Location> noteLoc) {
  notes.push_back(std::make_unique<Diagnostic>(noteLoc ? *noteLoc : loc, DiagnosticSeverity::Note));
  return *notes.back();
}

//===----------------------------------------------------------------------===//
// InFlightDiagnostic
//===----------------------------------------------------------------------===//

InFlightDiagnostic& InFlightDiagnostic::operator=(InFlightDiagnostic&& other) noexcept {
  if (this == &other)
    return *this;
  // The diagnostic held so far is sent before it is replaced; otherwise the assignment would drop
  // it silently.
  report();
  owner = other.owner;
  diag = std::move(other.diag);
  // Disarms the source, so its destructor does not report again.
  other.owner = nullptr;
  other.diag.reset();
  return *this;
}

// Going out of scope is what normally sends a diagnostic, so a caller may keep adding text and
// notes until then.
InFlightDiagnostic::~InFlightDiagnostic() {
  report();
}

// Sends at most once: both members are cleared, so a later call or the destructor finds nothing to
// do. Without an owner the diagnostic is dropped.
void InFlightDiagnostic::report() {
  if (diag && owner)
    owner->emit(std::move(*diag));
  diag.reset();
  owner = nullptr;
}

// Clears the same members as report() but sends nothing, which also leaves the destructor with
// nothing to send.
void InFlightDiagnostic::abandon() {
  diag.reset();
  owner = nullptr;
}

//===----------------------------------------------------------------------===//
// DiagnosticEngine
//===----------------------------------------------------------------------===//

DiagnosticEngine::DiagnosticEngine() = default;
DiagnosticEngine::~DiagnosticEngine() = default;

// Ids come from a counter and not from positions, so they still name the right handler after
// others are erased.
DiagnosticEngine::HandlerID DiagnosticEngine::registerHandler(HandlerTy handler) {
  HandlerID id = nextID++;
  handlers.push_back({id, std::move(handler)});
  return id;
}

// An id that is no longer registered matches nothing and is ignored.
void DiagnosticEngine::eraseHandler(HandlerID id) {
  handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                [id](const Handler& h) { return h.id == id; }),
                 handlers.end());
}

void DiagnosticEngine::emit(Diagnostic&& diag) {
  // Most recent handler first; a handler may register or erase handlers, so
  // walk by id rather than by iterator.
  for (size_t i = handlers.size(); i-- > 0;) {
    // The last handler may have shrunk the list. With three handlers, if the one at index 2 erases
    // two of them, one is left: index 1 is skipped and index 0 still runs.
    if (i >= handlers.size())
      continue;
    // Called through a copy, because a handler that erases itself or registers another could
    // destroy or move the stored function while it runs.
    HandlerTy fn = handlers[i].fn;
    // Success means the handler took the diagnostic; failure passes it on to the next older one.
    if (succeeded(fn(diag)))
      return;
  }
  raw_ostream& os = quarn::errs();
  printDiagnostic(os, diag);
  os.flush();
}

FileLineColLoc tavrel::getFirstFileLocation(Location loc) {
  if (!loc)
    return {};
  if (auto file = dyn_cast<FileLineColLoc>(loc))
    return file;
  if (auto name = dyn_cast<NameLoc>(loc))
    return getFirstFileLocation(name.getChildLoc());
  if (auto fused = dyn_cast<FusedLoc>(loc)) {
    for (Location inner : fused.getLocations())
      if (FileLineColLoc file = getFirstFileLocation(inner))
        return file;
  }
  return {};
}

std::string tavrel::getLocationPrefix(Location loc) {
  FileLineColLoc file = getFirstFileLocation(loc);
  if (!file)
    return "<unknown>";
  return file.getFilename().getValue().str() + ":" + std::to_string(file.getLine()) + ":" +
         std::to_string(file.getColumn());
}

static void printOne(raw_ostream& os, const Diagnostic& diag) {
  os << getLocationPrefix(diag.getLocation()) << ": " << getSeverityName(diag.getSeverity()) << ": "
     << diag.str() << "\n";
}

// Each note gets a line with its own location and severity. Notes attached to a note are not
// printed.
void tavrel::printDiagnostic(raw_ostream& os, const Diagnostic& diag) {
  printOne(os, diag);
  for (const auto& note : diag.getNotes())
    printOne(os, *note);
}

//===----------------------------------------------------------------------===//
// Handlers
//===----------------------------------------------------------------------===//

ScopedDiagnosticHandler::~ScopedDiagnosticHandler() {
  if (id)
    ctx->getDiagEngine().eraseHandler(*id);
}

// One object owns at most one handler. A replacement is registered anew, so it becomes the most
// recent and is asked first.
void ScopedDiagnosticHandler::registerFn(DiagnosticEngine::HandlerTy fn) {
  if (id)
    ctx->getDiagEngine().eraseHandler(*id);
  id = ctx->getDiagEngine().registerHandler(std::move(fn));
}

CapturingDiagnosticHandler::CapturingDiagnosticHandler(TavrelContext* ctx)
    : ScopedDiagnosticHandler(ctx) {
  // The lambda holds `this`, so the object must stay at its address while the handler is
  // registered.
  setHandler([this](Diagnostic& diag) {
    CapturedDiagnostic record{diag.getSeverity(), diag.getLocation(), diag.str(), {}};
    for (const auto& note : diag.getNotes())
      record.notes.push_back(note->str());
    captured.push_back(std::move(record));
    // Success ends the search, so older handlers and the error stream do not see what was
    // captured.
    return success();
  });
}

std::vector<std::string> CapturingDiagnosticHandler::getErrorMessages() const {
  std::vector<std::string> out;
  for (const CapturedDiagnostic& d : captured)
    if (d.severity == DiagnosticSeverity::Error)
      out.push_back(d.message);
  return out;
}

std::string CapturingDiagnosticHandler::str() const {
  std::string out;
  for (const CapturedDiagnostic& d : captured) {
    out += getLocationPrefix(d.location) + ": " + getSeverityName(d.severity).str() + ": " +
           d.message + "\n";
    // Only the text of a note was captured, so it is listed under the location of its parent
    // diagnostic.
    for (const std::string& note : d.notes)
      out += getLocationPrefix(d.location) + ": note: " + note + "\n";
  }
  return out;
}

//===----------------------------------------------------------------------===//
// Free emitters
//===----------------------------------------------------------------------===//

static InFlightDiagnostic emitAt(Location loc, DiagnosticSeverity severity) {
  // The engine is found through the location, so a null location leaves nowhere to send to. The
  // result then has no owner, and report() sends nothing for it.
  TavrelContext* ctx = loc ? loc.getContext() : nullptr;
  if (!ctx)
    return InFlightDiagnostic();
  return ctx->getDiagEngine().emit(loc, severity);
}

InFlightDiagnostic tavrel::emitError(Location loc) {
  return emitAt(loc, DiagnosticSeverity::Error);
}
// Returned still in flight: the message goes out when the caller's object dies, which leaves room
// to attach notes.
InFlightDiagnostic tavrel::emitError(Location loc, const Twine& message) {
  InFlightDiagnostic diag = emitError(loc);
  diag << message;
  return diag;
}
InFlightDiagnostic tavrel::emitWarning(Location loc) {
  return emitAt(loc, DiagnosticSeverity::Warning);
}
InFlightDiagnostic tavrel::emitWarning(Location loc, const Twine& message) {
  InFlightDiagnostic diag = emitWarning(loc);
  diag << message;
  return diag;
}
InFlightDiagnostic tavrel::emitRemark(Location loc) {
  return emitAt(loc, DiagnosticSeverity::Remark);
}
InFlightDiagnostic tavrel::emitRemark(Location loc, const Twine& message) {
  InFlightDiagnostic diag = emitRemark(loc);
  diag << message;
  return diag;
}

// Climbs from an op with an unknown location to the nearest ancestor with a known one, so the user
// gets some position to look at. If there is none, the op's own unknown location is returned.
Location tavrel::getReportLocation(Operation* op) {
  Location loc = op->getLoc();
  for (Operation* parent = op->getParentOp(); isa<UnknownLoc>(loc) && parent;
       parent = parent->getParentOp())
    loc = parent->getLoc();
  return isa<UnknownLoc>(loc) ? op->getLoc() : loc;
}

InFlightDiagnostic tavrel::emitAtOp(Operation* op, DiagnosticSeverity severity) {
  return op->getContext()->getDiagEngine().emit(getReportLocation(op), severity);
}
