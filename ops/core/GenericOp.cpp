//===- GenericOp.cpp - brivel.generic -------------------------------------===//
//
// brivel.generic is the fully general structured op: its indexing maps,
// iterator types and payload are given by the user. Its text opens with the
// "trait" dictionary (doc, indexing_maps, iterator_types as strings,
// library_call), then the operand groups, further attributes after
// `attrs =`, the region and the result types.
//
//===----------------------------------------------------------------------===//

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

namespace {
// Builds, prints and parses the structured op whose maps, loop kinds and body come from the user,
// and answers queries about its loops and names. The convenience builders funnel into one
// attribute-based overload, which then fills the body. In memory iterator_types holds enum
// attributes, while the text holds strings, so the printer and the parser convert in opposite
// directions and must change together. When a keyword is bad, the parser rescans the raw
// dictionary text to place the error on that element.
constexpr StringRef kTraitAttrNames[] = {"doc", "indexing_maps", "iterator_types", "library_call"};

bool isTraitAttr(StringRef name) {
  for (StringRef trait : kTraitAttrNames)
    if (name == trait)
      return true;
  return false;
}
} // namespace

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

void GenericOp::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                      ValueRange inputs, ValueRange outputs, ArrayAttr indexingMaps,
                      ArrayAttr iteratorTypes, StringAttr doc, StringAttr libraryCall,
                      BodyBuilderRef bodyBuild, ArrayRef<NamedAttribute> attributes) {
  // This call has to come first: the body step below takes the first region in the state, which
  // must exist by then.
  build(builder, state, resultTensorTypes, inputs, outputs, indexingMaps, iteratorTypes, doc,
        libraryCall);
  state.addAttributes(attributes);
  // Without a callback the region stays as the call above left it, and filling it is up to the
  // caller.
  if (bodyBuild)
    buildGenericRegion(builder, state.location, *state.regions.front(), inputs, outputs, bodyBuild);
}

void GenericOp::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                      ValueRange inputs, ValueRange outputs, ArrayRef<AffineMap> indexingMaps,
                      ArrayRef<utils::IteratorType> iteratorTypes, StringRef doc,
                      StringRef libraryCall, BodyBuilderRef bodyBuild,
                      ArrayRef<NamedAttribute> attributes) {
  TavrelContext* ctx = builder.getContext();
  SmallVector<Attribute, 4> iterators;
  for (utils::IteratorType iterator : iteratorTypes)
    iterators.push_back(IteratorTypeAttr::get(ctx, iterator));
  // An empty doc or library call name is passed on as a null attribute, so here an empty string
  // means the same as not given.
  build(builder, state, resultTensorTypes, inputs, outputs,
        builder.getAffineMapArrayAttr(indexingMaps), builder.getArrayAttr(iterators),
        doc.empty() ? StringAttr() : builder.getStringAttr(doc),
        libraryCall.empty() ? StringAttr() : builder.getStringAttr(libraryCall), bodyBuild,
        attributes);
}

void GenericOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                      ValueRange outputs, ArrayRef<AffineMap> indexingMaps,
                      ArrayRef<utils::IteratorType> iteratorTypes, StringRef doc,
                      StringRef libraryCall, BodyBuilderRef bodyBuild,
                      ArrayRef<NamedAttribute> attributes) {
  // The result list is empty and is not derived from the outputs; an op that returns tensors needs
  // an overload that takes result types.
  build(builder, state, TypeRange(), inputs, outputs, indexingMaps, iteratorTypes, doc, libraryCall,
        bodyBuild, attributes);
}

void GenericOp::build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                      ValueRange outputs, ArrayRef<AffineMap> indexingMaps,
                      ArrayRef<utils::IteratorType> iteratorTypes, BodyBuilderRef bodyBuild,
                      ArrayRef<NamedAttribute> attributes) {
  build(builder, state, TypeRange(), inputs, outputs, indexingMaps, iteratorTypes, StringRef(),
        StringRef(), bodyBuild, attributes);
}

void GenericOp::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                      ValueRange inputs, ValueRange outputs, ArrayRef<AffineMap> indexingMaps,
                      ArrayRef<utils::IteratorType> iteratorTypes, BodyBuilderRef bodyBuild,
                      ArrayRef<NamedAttribute> attributes) {
  build(builder, state, resultTensorTypes, inputs, outputs, indexingMaps, iteratorTypes,
        StringRef(), StringRef(), bodyBuild, attributes);
}

//===----------------------------------------------------------------------===//
// Text form
//===----------------------------------------------------------------------===//

void GenericOp::print(OpAsmPrinter& p) {
  TavrelContext* ctx = getContext();
  p << " ";
  ArrayRef<NamedAttribute> attrs = getOperation()->getAttrs();
  SmallVector<NamedAttribute, 4> traitAttrs;
  // Set only by attributes that neither the trait dictionary nor the operand groups account for,
  // so that `attrs =` is not printed with nothing after it.
  bool hasOtherAttrs = false;
  for (const NamedAttribute& attr : attrs) {
    StringRef name = attr.getNameStr();
    if (name == "iterator_types") {
      // Written as keywords; an element of another kind (an invalid op)
      // stays as it is.
      SmallVector<Attribute, 4> keywords;
      // The parser accepts only strings in this array, so the enum attributes are turned back into
      // their keywords before printing.
      if (auto iterators = dyn_cast_or_null<ArrayAttr>(attr.getValue())) {
        for (Attribute element : iterators) {
          if (auto iterator = dyn_cast_or_null<IteratorTypeAttr>(element))
            keywords.push_back(
                StringAttr::get(ctx, utils::stringifyIteratorType(iterator.getValue())));
          else
            keywords.push_back(element);
        }
        // The rewritten array lives only in the printed dictionary; the op keeps its own
        // attribute.
        traitAttrs.push_back(NamedAttribute(attr.getName(), ArrayAttr::get(ctx, keywords)));
      } else {
        traitAttrs.push_back(attr);
      }
    } else if (isTraitAttr(name)) {
      traitAttrs.push_back(attr);
    } else if (name != kOperandSegmentSizesName) {
      hasOtherAttrs = true;
    }
  }
  if (!traitAttrs.empty())
    p.printAttribute(DictionaryAttr::get(ctx, traitAttrs));

  printCommonStructuredOpParts(p, getDpsInputs(), getDpsInits());

  if (hasOtherAttrs) {
    p << " attrs =";
    // These names must cover kTraitAttrNames and the segment sizes. A trait name missing here
    // would be printed a second time after `attrs =`.
    p.printOptionalAttrDict(attrs, {"doc", "indexing_maps", "library_call", "iterator_types",
                                    kOperandSegmentSizesName});
  }

  Region& region = getRegion();
  if (!region.empty()) {
    p << " ";
    p.printRegion(region, /*printEntryBlockArgs=*/true, /*printBlockTerminators=*/true);
  }
  p.printOptionalArrowTypeList(getOperation()->getResultTypes());
}

namespace {

// Decides where a word ends, so that the search for a key does not stop inside a longer name such
// as `my_iterator_types`.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '$';
}

/// Steps over a quoted string starting at `p`; answers the closing quote.
const char* skipString(const char* p, const char* end) {
  // A backslash also skips the character after it, so an escaped quote does not end the string.
  // The answer is the closing quote itself, and the caller's own increment then moves past it.
  for (++p; p < end && *p != '"'; ++p)
    if (*p == '\\')
      ++p;
  return p;
}

const char* skipSpace(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
    ++p;
  return p;
}

/// Where element `index` of `iterator_types = [...]` starts in the trait
/// dictionary's text [begin, end), so that an error points at the faulty
/// keyword; `begin` when the text does not show it (a dictionary alias).
SMLoc locateIteratorType(SMLoc beginLoc, SMLoc endLoc, size_t index) {
  const char *begin = beginLoc.getPointer(), *end = endLoc.getPointer();
  // Locations without usable text behind them, or an empty span, fall back to the start.
  if (!begin || !end || end <= begin)
    return beginLoc;
  constexpr StringRef key = "iterator_types";
  const char* p = begin;
  for (; p < end; ++p) {
    // Strings are skipped whole, so a doc text that mentions iterator_types is not taken for the
    // key. A key written in quotes is passed over too, and the error then points at the start.
    if (*p == '"') {
      p = skipString(p, end);
      continue;
    }
    // The length test comes first so that the comparison stays inside the span; the neighbours on
    // both sides must not be name characters.
    if (size_t(end - p) < key.size() || StringRef(p, key.size()) != key ||
        (p > begin && isNameChar(p[-1])) ||
        (size_t(end - p) > key.size() && isNameChar(p[key.size()])))
      continue;
    // The key counts only when `=` and `[` follow. A value given as an alias has no bracket, so
    // the search goes on and usually ends without a match.
    const char* q = skipSpace(p + key.size(), end);
    if (q >= end || *q != '=')
      continue;
    q = skipSpace(q + 1, end);
    if (q >= end || *q != '[')
      continue;
    // Leaves p just inside the bracket; reaching the end instead means that no list was found.
    p = q + 1;
    break;
  }
  if (p >= end)
    return beginLoc;

  // Counts commas outside nested brackets. For index 1 in `["parallel", "foo"]`, the first string
  // is skipped, the comma raises current to 1, and the next round stands on the opening quote of
  // "foo", which is returned.
  size_t current = 0;
  int depth = 0;
  for (const char* q = skipSpace(p, end); q < end; ++q) {
    if (current == index)
      return SMLoc::getFromPointer(q);
    // Commas and brackets inside a string must not be counted.
    if (*q == '"') {
      q = skipString(q, end);
    } else if (*q == '-' && q + 1 < end && q[1] == '>') {
      // The `>` of an arrow is stepped over, since it would otherwise count as a closing bracket.
      ++q;
    } else if (StringRef("[{(<").contains(*q)) {
      ++depth;
    } else if (StringRef("]})>").contains(*q)) {
      // A closing bracket at depth 0 is the list's own, so the index lies past the elements and
      // the start is returned.
      if (depth-- == 0)
        break;
    } else if (*q == ',' && depth == 0) {
      ++current;
      // Stops one short of the next element, because the loop's increment adds the last step.
      q = skipSpace(q + 1, end) - 1;
    }
  }
  return beginLoc;
}

} // namespace

ParseResult GenericOp::parse(OpAsmParser& parser, OperationState& result) {
  TavrelContext* ctx = parser.getContext();
  SMLoc traitLoc = parser.getCurrentLocation();
  DictionaryAttr traits;
  if (parser.parseAttribute(traits))
    return failure();
  // The current location is now the token after the dictionary, so the two locations enclose the
  // whole dictionary text for locateIteratorType.
  SMLoc traitEnd = parser.getCurrentLocation();
  // This replaces the whole attribute list, so it must run before anything else adds to it.
  result.attributes.assign(traits.getValue());

  auto iterators = dyn_cast_or_null<ArrayAttr>(result.attributes.get("iterator_types"));
  if (!iterators)
    return parser.emitError(traitLoc) << "expected "
                                      << "iterator_types"
                                      << " array attribute";
  SmallVector<Attribute, 4> converted;
  // The index is kept beside the element because the error location is found by position in the
  // text.
  for (size_t index = 0; index < iterators.size(); ++index) {
    Attribute element = iterators[unsigned(index)];
    auto keyword = dyn_cast_or_null<StringAttr>(element);
    if (!keyword)
      return parser.emitError(locateIteratorType(traitLoc, traitEnd, index))
             << "expected a string for each iterator_type, got " << element;
    std::optional<utils::IteratorType> iterator = utils::symbolizeIteratorType(keyword.getValue());
    if (!iterator)
      return parser.emitError(locateIteratorType(traitLoc, traitEnd, index))
             << "unexpected iterator_type (" << keyword.getValue() << ")";
    converted.push_back(IteratorTypeAttr::get(ctx, *iterator));
  }
  // Overwrites the strings under the same name, so from here on the op carries enum attributes, as
  // the builders also produce.
  result.attributes.set("iterator_types", ArrayAttr::get(ctx, converted));

  SmallVector<Type, 4> inputTypes, outputTypes;
  if (parseCommonStructuredOpParts(parser, result, inputTypes, outputTypes))
    return failure();
  // The keyword is optional, but once it is read an `=` must follow. The attributes join the list
  // that already holds the traits.
  if (succeeded(parser.parseOptionalKeyword("attrs"))) {
    if (parser.parseEqual() || parseCheckedOptionalAttrDict(parser, result, result.attributes))
      return failure();
  }
  if (parser.parseRegion(*result.addRegion()))
    return failure();
  // Results come only from the arrow list; without one the op has none, even when its outputs are
  // tensors.
  SmallVector<Type, 2> resultTypes;
  if (parser.parseOptionalArrowTypeList(resultTypes))
    return failure();
  result.addTypes(resultTypes);
  return success();
}

//===----------------------------------------------------------------------===//
// Interface answers
//===----------------------------------------------------------------------===//

SmallVector<utils::IteratorType> GenericOp::getIteratorTypesArray() {
  SmallVector<utils::IteratorType> iterators;
  // A missing attribute reads as no loops.
  ArrayAttr attr = getIteratorTypes();
  if (!attr)
    return iterators;
  for (Attribute element : attr) {
    // Verification rejects other elements; they read as parallel loops here
    // so that the loop count stays the array's size.
    auto iterator = dyn_cast_or_null<IteratorTypeAttr>(element);
    iterators.push_back(iterator ? iterator.getValue() : utils::IteratorType::parallel);
  }
  return iterators;
}

std::string GenericOp::getLibraryCallName() {
  if (std::optional<StringRef> call = getLibraryCall())
    return call->str();
  // Callers get this fixed text instead of an empty name when no library call is set.
  return "op_has_no_registered_library_name";
}

void GenericOp::getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
  if (region.empty())
    return;
  Block& block = region.front();
  size_t numArgs = block.getNumArguments();
  size_t numInputs = size_t(getNumDpsInputs());
  size_t numInits = size_t(getNumDpsInits());
  // Inputs are named from the front and inits from the back. With three arguments, two inputs and
  // one init, arguments 0 and 1 become "in" and argument 2 becomes "out". The limits matter on an
  // invalid op with too few arguments: they keep the index in range.
  for (size_t i = 0; i < std::min(numArgs, numInputs); ++i)
    setNameFn(block.getArgument(unsigned(i)), "in");
  // Capping the init count at numArgs keeps this unsigned subtraction from wrapping around.
  for (size_t i = numArgs - std::min(numArgs, numInits); i < numArgs; ++i)
    setNameFn(block.getArgument(unsigned(i)), "out");
}
