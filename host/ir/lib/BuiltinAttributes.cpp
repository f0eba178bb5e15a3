//===- BuiltinAttributes.cpp - The Attribute handle and builtin attributes ===//
//
// Construction with validation (an invalid request answers a null
// attribute), accessors, dictionaries and attribute lists, dense elements and
// dense arrays, and the registration of the builtin kinds.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/BuiltinAttributes.h"

#include "AttributeDetail.h"
#include "tavrel/ir/Location.h"

#include "quarn/ErrorHandling.h"
#include "quarn/raw_ostream.h"

#include <algorithm>
#include <cstring>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// Attribute
//===----------------------------------------------------------------------===//

TavrelContext* Attribute::getContext() const {
  // A null handle has no storage to ask, so it answers a null context instead of dereferencing.
  // NamedAttrList::noteContext and the factories that take their context from another object
  // depend on getContext being meaningful for non-null handles.
  return impl ? impl->getAbstractAttribute().getContext() : nullptr;
}

Dialect* Attribute::getDialect() const {
  return impl ? impl->getAbstractAttribute().getDialect() : nullptr;
}

void Attribute::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, Attribute attr) {
  attr.print(os);
  return os;
}

//===----------------------------------------------------------------------===//
// NamedAttribute
//===----------------------------------------------------------------------===//

NamedAttribute::NamedAttribute(StringAttr name, Attribute value) : name(name), value(value) {}

// The stored name is wrapped again as a StringAttr without a kind check. The cast holds because
// the constructor and setName accept only a StringAttr. A null name passes through as a null
// StringAttr.
StringAttr NamedAttribute::getName() const {
  return StringAttr(static_cast<const StringAttrStorage*>(name.getImpl()));
}

void NamedAttribute::setName(StringAttr newName) {
  name = newName;
}

// A null name reads as empty text, so the comparisons below can order nameless entries without a
// special case; they sort ahead of every non-empty name.
StringRef NamedAttribute::getNameStr() const {
  return name ? getName().getValue() : StringRef();
}

// Only names take part in the order. Two entries with the same name and different values are
// equivalent here, which is what lets a stable sort keep their original sequence.
bool NamedAttribute::operator<(const NamedAttribute& other) const {
  return getNameStr().compare(other.getNameStr()) < 0;
}

// This overload lets a binary search compare an entry with bare text, without interning the text
// first. It must order exactly as the entry-to-entry overload does, or findByName would miss
// entries in large dictionaries.
bool NamedAttribute::operator<(StringRef otherName) const {
  return getNameStr().compare(otherName) < 0;
}

// The hash mixes the storage pointers of name and value, not their contents. It therefore agrees
// with handle identity, but the number means nothing outside the running process.
hash_code tavrel::hash_value(const NamedAttribute& attr) {
  return quarn::hash_combine(attr.getName().getAsOpaquePointer(),
                             attr.getValue().getAsOpaquePointer());
}

//===----------------------------------------------------------------------===//
// StringAttr
//===----------------------------------------------------------------------===//

StringAttr StringAttr::get(TavrelContext* ctx, StringRef text) {
  return Base::get(ctx, text);
}

StringAttr StringAttr::get(TavrelContext* ctx, const Twine& text) {
  // The joined text needs an owner that lives through the nested call, because the StringRef
  // handed on is only a view of it.
  std::string owned = text.str();
  return get(ctx, StringRef(owned));
}

StringRef StringAttr::getValue() const {
  return impl ? getImpl()->value : StringRef();
}

std::string StringAttr::str() const {
  return getValue().str();
}

// Orders by text, so the result does not depend on where the storage was allocated. A null handle
// compares as the empty string.
bool StringAttr::operator<(StringAttr other) const {
  return getValue().compare(other.getValue()) < 0;
}

//===----------------------------------------------------------------------===//
// TypedAttr, IntegerAttr, BoolAttr, FloatAttr
//===----------------------------------------------------------------------===//

bool TypedAttr::classof(Attribute attr) {
  // This list and the chain of casts in getType must stay in step. A kind added only here would be
  // accepted as typed and then answer a null Type.
  return isa<IntegerAttr, FloatAttr, DenseElementsAttr>(attr);
}

Type TypedAttr::getType() const {
  if (auto i = dyn_cast<IntegerAttr>(*this))
    return i.getType();
  if (auto f = dyn_cast<FloatAttr>(*this))
    return f.getType();
  if (auto d = dyn_cast<DenseElementsAttr>(*this))
    return d.getType();
  return Type();
}

namespace {
/// The width an integer attribute of `type` holds; 0 when the type takes no
/// integer.
unsigned getIntegerStorageWidth(Type type) {
  // The null-tolerant casts let callers pass a null type and get 0 back. A zero-width integer type
  // also yields 0, so the callers that test for 0 refuse it together with the unsupported types.
  if (auto intType = dyn_cast_or_null<IntegerType>(type))
    return intType.getWidth();
  if (isa_and_nonnull<IndexType>(type))
    return IndexType::kInternalStorageBitWidth;
  return 0;
}
} // namespace

IntegerAttr IntegerAttr::get(Type type, int64_t value) {
  unsigned width = getIntegerStorageWidth(type);
  if (!width)
    return IntegerAttr();
  // The value starts as a signed 64-bit integer and is then fitted to the type. Widening repeats
  // the sign, so -1 in a 128-bit type has all bits set. Narrowing drops high bits without an
  // error: 300 is 0x12C, and in 8 bits it becomes 0x2C, which is 44.
  quarn::APInt bits(64, uint64_t(value), /*isSigned=*/true);
  return get(type, bits.sextOrTrunc(width));
}

IntegerAttr IntegerAttr::get(Type type, const quarn::APInt& value) {
  unsigned width = getIntegerStorageWidth(type);
  if (!width)
    return IntegerAttr();
  if (value.getBitWidth() != width) {
    auto intType = dyn_cast<IntegerType>(type);
    // Widening follows the signedness of the target type. An 8-bit 0xFF becomes 255 in an unsigned
    // 16-bit type, but 0xFFFF in a signed or signless one. An index type is not an IntegerType, so
    // intType is null and the sign-extending branch is taken.
    quarn::APInt fitted =
        intType && intType.isUnsigned() ? value.zextOrTrunc(width) : value.sextOrTrunc(width);
    // The key carries the address of the local value, so fitted must stay alive until Base::get
    // returns. Do not keep such a key beyond the call.
    return Base::get(type.getContext(), IntegerAttrKey{type, &fitted});
  }
  return Base::get(type.getContext(), IntegerAttrKey{type, &value});
}

Type IntegerAttr::getType() const {
  return getImpl()->type;
}

quarn::APInt IntegerAttr::getValue() const {
  return getImpl()->getValue();
}

int64_t IntegerAttr::getInt() const {
  const IntegerAttrStorage* s = getImpl();
  // Only the lowest 64 bits are read, and missing words count as zero. For a type wider than 64
  // bits the upper words are ignored, so getValue is the accessor that keeps the whole number.
  uint64_t low = s->words.empty() ? 0 : s->words[0];
  unsigned width = s->bitWidth;
  // Returning here keeps the shifts below within the range C++ defines, since shifting a 64-bit
  // value by 64 or more is undefined.
  if (width >= 64)
    return int64_t(low);
  // Sign-extend from the width.
  uint64_t signBit = uint64_t(1) << (width - 1);
  // The mask keeps the low width bits, then the xor and subtraction copy the sign upward. For
  // width 8 and a stored 200, the sign bit is 128, 200 ^ 128 is 72, and 72 - 128 gives -56. For
  // width 1 a stored 1 becomes -1.
  low &= (signBit << 1) - 1;
  return int64_t((low ^ signBit) - signBit);
}

int64_t IntegerAttr::getSInt() const {
  return getInt();
}

// Returns the low word as stored, without sign extension. An 8-bit value stored as 200 reads as
// 200 here and as -56 through getInt.
uint64_t IntegerAttr::getUInt() const {
  const IntegerAttrStorage* s = getImpl();
  return s->words.empty() ? 0 : s->words[0];
}

BoolAttr BoolAttr::get(TavrelContext* ctx, bool value) {
  return BoolAttr(IntegerAttr::get(IntegerType::get(ctx, 1), value ? 1 : 0));
}

bool BoolAttr::getValue() const {
  // Reads through getUInt because a set one-bit integer would come back from getInt as -1.
  // Comparing with zero makes the answer independent of that.
  return getUInt() != 0;
}

// A BoolAttr has no storage kind of its own: it is an IntegerAttr whose type is the signless
// one-bit integer. Signed or unsigned one-bit integers do not qualify.
bool BoolAttr::classof(Attribute attr) {
  auto intAttr = dyn_cast<IntegerAttr>(attr);
  return intAttr && intAttr.getType().isSignlessInteger(1);
}

FloatAttr FloatAttr::get(Type type, double value) {
  auto floatType = dyn_cast_or_null<FloatType>(type);
  if (!floatType)
    return FloatAttr();
  // The double is rounded to the format of the type before it is stored. 0.1 in a 32-bit float
  // type therefore reads back as the nearest 32-bit value, not as the original double.
  return get(type, quarn::APFloat(floatType.getFloatSemantics(), value));
}

FloatAttr FloatAttr::get(Type type, const quarn::APFloat& value) {
  auto floatType = dyn_cast_or_null<FloatType>(type);
  if (!floatType)
    return FloatAttr();
  // The value is converted first so that the stored bits are always in the format of the type.
  // getValue rebuilds the number from the type's semantics and would misread bits of another
  // format.
  quarn::APFloat converted = value.convertedTo(floatType.getFloatSemantics());
  return Base::get(type.getContext(), type, converted.getBits());
}

Type FloatAttr::getType() const {
  return getImpl()->type;
}

// The attribute stores only a bit pattern, and the type supplies the format needed to interpret
// it. The cast cannot fail for attributes made by get, which refuses types that are not floats.
quarn::APFloat FloatAttr::getValue() const {
  auto floatType = cast<FloatType>(getType());
  return quarn::APFloat::fromBits(floatType.getFloatSemantics(), getImpl()->bits);
}

double FloatAttr::getValueAsDouble() const {
  return getValue().convertToDouble();
}

//===----------------------------------------------------------------------===//
// TypeAttr, ArrayAttr, AffineMapAttr
//===----------------------------------------------------------------------===//

TypeAttr TypeAttr::get(Type type) {
  // The context is taken from the type itself, so a null type has to be turned away before that
  // call.
  if (!type)
    return TypeAttr();
  return Base::get(type.getContext(), type);
}

Type TypeAttr::getValue() const {
  return getImpl()->value;
}

ArrayAttr ArrayAttr::get(TavrelContext* ctx, ArrayRef<Attribute> elements) {
  // One null element rejects the whole array, so readers of a non-null ArrayAttr need not test its
  // elements. An empty list passes the loop and gives a valid empty array, which is different from
  // a null one.
  for (Attribute a : elements)
    if (!a)
      return ArrayAttr();
  return Base::get(ctx, elements);
}

ArrayRef<Attribute> ArrayAttr::getValue() const {
  // Null and empty arrays both read as an empty view. Code that must tell them apart has to test
  // the handle.
  return impl ? getImpl()->value : ArrayRef<Attribute>();
}

AffineMapAttr AffineMapAttr::get(AffineMap map) {
  if (!map)
    return AffineMapAttr();
  return Base::get(map.getContext(), map);
}

AffineMap AffineMapAttr::getValue() const {
  return getImpl()->value;
}

//===----------------------------------------------------------------------===//
// DictionaryAttr
//===----------------------------------------------------------------------===//

namespace {
bool lessByName(const NamedAttribute& a, const NamedAttribute& b) {
  return a.getNameStr().compare(b.getNameStr()) < 0;
}
} // namespace

// Returns true when the entries were already in order and left alone, false when they had to be
// rearranged. Duplicate names count as ordered, so a true result does not mean that names are
// unique.
bool DictionaryAttr::sort(SmallVectorImpl<NamedAttribute>& entries) {
  if (std::is_sorted(entries.begin(), entries.end(), lessByName))
    return true;
  // Stability is required, not a preference: sortAndUnique keeps the first of each run of equal
  // names, and that is the caller's first entry only if the sort preserves their sequence.
  std::stable_sort(entries.begin(), entries.end(), lessByName);
  return false;
}

// Brings entries into the form that dictionary lookups need: live, sorted by name, one per name.
// From b=1, a=null, a=2, a=3 the null entry is removed, sorting gives a=2, a=3, b=1, and the
// result is a=2, b=1. Removing dead entries after the duplicates would instead let a=null win and
// lose a=2.
void DictionaryAttr::sortAndUnique(SmallVectorImpl<NamedAttribute>& entries) {
  // Null values and nameless entries go first so "first wins" sees the rest.
  auto isDead = [](const NamedAttribute& e) { return !e.getValue() || !e.getName(); };
  entries.erase(std::remove_if(entries.begin(), entries.end(), isDead), entries.end());
  sort(entries);
  // Stable sort kept equal names in their original order: keep the first.
  auto sameName = [](const NamedAttribute& a, const NamedAttribute& b) {
    return a.getName() == b.getName();
  };
  // std::unique only compares neighbours, so this works because the sort has already brought equal
  // names together.
  entries.erase(std::unique(entries.begin(), entries.end(), sameName), entries.end());
}

DictionaryAttr DictionaryAttr::get(TavrelContext* ctx, ArrayRef<NamedAttribute> entries) {
  // Works on a copy, so the caller's list keeps its order and its duplicates.
  SmallVector<NamedAttribute, 8> sorted(entries.begin(), entries.end());
  sortAndUnique(sorted);
  return Base::get(ctx, ArrayRef<NamedAttribute>(sorted));
}

// Skips the copy and the sort. The entries must already be in the form sortAndUnique produces,
// since nothing here checks it. An unsorted list could make the binary search miss names, and the
// same entries in another order would form a different key.
DictionaryAttr DictionaryAttr::getWithSorted(TavrelContext* ctx, ArrayRef<NamedAttribute> entries) {
  return Base::get(ctx, entries);
}

ArrayRef<NamedAttribute> DictionaryAttr::getValue() const {
  // A null dictionary reads as one without entries, so every lookup below simply finds nothing on
  // it.
  return impl ? getImpl()->value : ArrayRef<NamedAttribute>();
}

namespace {
const NamedAttribute* findByName(ArrayRef<NamedAttribute> entries, StringRef name) {
  // Small dictionaries are scanned; larger ones searched by halves.
  if (entries.size() <= 8) {
    for (const NamedAttribute& e : entries)
      if (e.getNameStr() == name)
        return &e;
    return nullptr;
  }
  // Finds the first entry whose name is not less than the wanted one. That entry may be a larger
  // name or the end of the list, hence the check that follows before it is returned.
  const NamedAttribute* it =
      std::lower_bound(entries.begin(), entries.end(), name,
                       [](const NamedAttribute& e, StringRef n) { return e < n; });
  if (it != entries.end() && it->getNameStr() == name)
    return it;
  return nullptr;
}
} // namespace

Attribute DictionaryAttr::get(StringRef name) const {
  const NamedAttribute* e = findByName(getValue(), name);
  return e ? e->getValue() : Attribute();
}

// For up to eight entries this compares name handles rather than characters, which suffices for
// uniqued names. Larger dictionaries are sorted by text and not by handle, so the search falls
// back to the string overload.
Attribute DictionaryAttr::get(StringAttr name) const {
  if (!name)
    return Attribute();
  ArrayRef<NamedAttribute> entries = getValue();
  if (entries.size() <= 8) {
    for (const NamedAttribute& e : entries)
      if (e.getName() == name)
        return e.getValue();
    return Attribute();
  }
  return get(name.getValue());
}

std::optional<NamedAttribute> DictionaryAttr::getNamed(StringRef name) const {
  const NamedAttribute* e = findByName(getValue(), name);
  if (!e)
    return std::nullopt;
  return *e;
}

std::optional<NamedAttribute> DictionaryAttr::getNamed(StringAttr name) const {
  if (!name)
    return std::nullopt;
  return getNamed(name.getValue());
}

//===----------------------------------------------------------------------===//
// NamedAttrList
//===----------------------------------------------------------------------===//

NamedAttrList::NamedAttrList(ArrayRef<NamedAttribute> attributes) {
  assign(attributes);
}

NamedAttrList::NamedAttrList(DictionaryAttr attributes) {
  if (attributes) {
    // The context is noted before the entries are copied, so that a list made from an empty
    // dictionary can still intern names and build a dictionary later. A null dictionary leaves the
    // list empty and without a context.
    context = attributes.getContext();
    assign(attributes.getValue());
  }
}

NamedAttrList::NamedAttrList(const_iterator first, const_iterator last) {
  append(first, last);
}

// The first context seen is kept and later attributes do not replace it. The string overloads need
// it to intern names, and getDictionary uses it when the caller passes none.
void NamedAttrList::noteContext(Attribute attr) {
  if (!context && attr)
    context = attr.getContext();
}

// Adds the entry without looking for an existing one of the same name. Duplicates may therefore
// sit in the list; lookups answer with the first, and getDictionary also keeps the first, so both
// views agree.
void NamedAttrList::push_back(NamedAttribute attribute) {
  noteContext(attribute.getName());
  noteContext(attribute.getValue());
  attrs.push_back(attribute);
}

void NamedAttrList::append(StringAttr name, Attribute value) {
  push_back(NamedAttribute(name, value));
}

void NamedAttrList::append(StringRef name, Attribute value) {
  noteContext(value);
  // Without any context a name cannot be interned; a null value with an
  // unknown context changes nothing observable, so it is dropped.
  if (!context)
    return;
  push_back(NamedAttribute(StringAttr::get(context, name), value));
}

void NamedAttrList::assign(ArrayRef<NamedAttribute> attributes) {
  // The old entries go before the new ones are read, so the argument must not be a view of this
  // list's own storage.
  attrs.clear();
  for (const NamedAttribute& a : attributes)
    push_back(a);
}

void NamedAttrList::clear() {
  // Only the entries go. The noted context stays, so names can still be added by text afterwards.
  attrs.clear();
}

// Replaces the value of the first entry with this name and returns the old value, or appends an
// entry and returns null. A null value is stored like any other rather than erasing the entry; it
// disappears only when getDictionary filters it out.
Attribute NamedAttrList::set(StringAttr name, Attribute value) {
  if (!name)
    return Attribute();
  noteContext(name);
  noteContext(value);
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (attrs[i].getName() != name)
      continue;
    Attribute old = attrs[i].getValue();
    attrs[i].setValue(value);
    // Later entries of the same name would shadow nothing: remove them.
    for (size_t j = attrs.size(); j-- > i + 1;)
      if (attrs[j].getName() == name)
        attrs.erase(attrs.begin() + j);
    return old;
  }
  attrs.push_back(NamedAttribute(name, value));
  return Attribute();
}

Attribute NamedAttrList::set(StringRef name, Attribute value) {
  noteContext(value);
  // A non-null value has already supplied its context above. This exit is thus taken only for a
  // null value in a list that has seen no attribute yet.
  if (!context)
    return Attribute();
  return set(StringAttr::get(context, name), value);
}

namespace {
/// The first entry `matches` accepts, or null.
template <typename Matches>
const NamedAttribute* findFirst(ArrayRef<NamedAttribute> attrs, Matches matches) {
  for (const NamedAttribute& a : attrs)
    if (matches(a))
      return &a;
  return nullptr;
}

/// Removes every entry `matches` accepts; the value of the first, or null.
template <typename Matches>
Attribute eraseAll(SmallVectorImpl<NamedAttribute>& attrs, Matches matches) {
  Attribute first;
  bool found = false;
  // Survivors are moved down over the removed entries in a single pass, keeping their order.
  // Erasing a from a, b, a, c moves b to slot 0 and c to slot 1, then truncates to 2 entries and
  // returns the value of the first a.
  size_t kept = 0;
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (matches(attrs[i])) {
      // A separate flag is needed because the first matching value may itself be null. Testing
      // first for null would then wrongly report the value of a later duplicate.
      if (!found) {
        first = attrs[i].getValue();
        found = true;
      }
      continue;
    }
    if (kept != i)
      attrs[kept] = attrs[i];
    ++kept;
  }
  attrs.truncate(kept);
  return first;
}

auto hasName(StringAttr name) {
  return [name](const NamedAttribute& a) { return a.getName() == name; };
}
// The closure holds a view of the text, not a copy, so it must not outlive the characters. Here it
// is used up within the call that creates it.
auto hasName(StringRef name) {
  return [name](const NamedAttribute& a) { return a.getNameStr() == name; };
}
} // namespace

Attribute NamedAttrList::get(StringAttr name) const {
  const NamedAttribute* found = findFirst(attrs, hasName(name));
  return found ? found->getValue() : Attribute();
}

Attribute NamedAttrList::get(StringRef name) const {
  const NamedAttribute* found = findFirst(attrs, hasName(name));
  return found ? found->getValue() : Attribute();
}

std::optional<NamedAttribute> NamedAttrList::getNamed(StringAttr name) const {
  if (const NamedAttribute* found = findFirst(attrs, hasName(name)))
    return *found;
  return std::nullopt;
}

std::optional<NamedAttribute> NamedAttrList::getNamed(StringRef name) const {
  if (const NamedAttribute* found = findFirst(attrs, hasName(name)))
    return *found;
  return std::nullopt;
}

Attribute NamedAttrList::erase(StringAttr name) {
  return eraseAll(attrs, hasName(name));
}

Attribute NamedAttrList::erase(StringRef name) {
  return eraseAll(attrs, hasName(name));
}

// Removes just the entry at this position. Unlike the overloads that take a name, it leaves other
// entries with the same name in place.
NamedAttrList::iterator NamedAttrList::erase(iterator it) {
  return attrs.erase(it);
}

// An explicit context takes precedence over the noted one. With neither, the answer is a null
// dictionary, whereas an empty list with a context gives an empty, non-null one.
// DictionaryAttr::get drops null values and duplicates from its own copy, so this list stays
// unchanged.
DictionaryAttr NamedAttrList::getDictionary(TavrelContext* ctx) const {
  if (!ctx)
    ctx = context;
  if (!ctx)
    return DictionaryAttr();
  return DictionaryAttr::get(ctx, attrs);
}

//===----------------------------------------------------------------------===//
// SymbolRefAttr
//===----------------------------------------------------------------------===//

SymbolRefAttr SymbolRefAttr::get(StringAttr root, ArrayRef<Attribute> nestedReferences) {
  if (!root)
    return SymbolRefAttr();
  // Each nested step must be a flat reference, that is, one without nested references of its own.
  // getLeafReference relies on this for its unchecked cast, and a path thus has one representation
  // rather than several nestings.
  for (Attribute a : nestedReferences)
    if (!isa_and_nonnull<FlatSymbolRefAttr>(a))
      return SymbolRefAttr();
  return Base::get(root.getContext(), SymbolRefAttrStorage::KeyTy(root, nestedReferences));
}

SymbolRefAttr SymbolRefAttr::get(TavrelContext* ctx, StringRef root,
                                 ArrayRef<Attribute> nestedReferences) {
  return get(StringAttr::get(ctx, root), nestedReferences);
}

StringAttr SymbolRefAttr::getRootReference() const {
  // The root is kept in storage as a general attribute. Wrapping it as a StringAttr is valid
  // because get accepts only a StringAttr root.
  return StringAttr(static_cast<const StringAttrStorage*>(getImpl()->root.getImpl()));
}

// The leaf is the last step of the path, or the root when there are no further steps. For a root a
// with nested b and c, the root reference is a and the leaf is c.
StringAttr SymbolRefAttr::getLeafReference() const {
  ArrayRef<Attribute> nested = getNestedReferences();
  if (nested.empty())
    return getRootReference();
  return cast<FlatSymbolRefAttr>(nested.back()).getAttr();
}

ArrayRef<Attribute> SymbolRefAttr::getNestedReferences() const {
  return getImpl()->nested;
}

FlatSymbolRefAttr FlatSymbolRefAttr::get(StringAttr value) {
  // With the nested list left out, the result satisfies classof below. A null name gives a null
  // SymbolRefAttr, which is passed on as a null flat reference.
  return FlatSymbolRefAttr(SymbolRefAttr::get(value));
}

FlatSymbolRefAttr FlatSymbolRefAttr::get(TavrelContext* ctx, StringRef value) {
  return get(StringAttr::get(ctx, value));
}

StringRef FlatSymbolRefAttr::getValue() const {
  return getRootReference().getValue();
}

// Flat references share the storage kind of SymbolRefAttr and differ only in having no nested
// part, so the test has to look at the contents and not just at the kind.
bool FlatSymbolRefAttr::classof(Attribute attr) {
  auto ref = dyn_cast<SymbolRefAttr>(attr);
  return ref && ref.getNestedReferences().empty();
}

//===----------------------------------------------------------------------===//
// StridedLayoutAttr
//===----------------------------------------------------------------------===//

StridedLayoutAttr StridedLayoutAttr::get(TavrelContext* ctx, int64_t offset,
                                         ArrayRef<int64_t> strides) {
  return Base::get(ctx, offset, strides);
}

int64_t StridedLayoutAttr::getOffset() const {
  return getImpl()->offset;
}
ArrayRef<int64_t> StridedLayoutAttr::getStrides() const {
  return getImpl()->strides;
}

// True when the layout is exactly the plain row-major one for the shape. For 2x3x4 that means
// offset 0 and strides 12, 4, 1. The size check must come first, because the loop indexes both
// lists together.
bool StridedLayoutAttr::isIdentityFor(ArrayRef<int64_t> shape) const {
  if (getOffset() != 0 || getStrides().size() != shape.size())
    return false;
  SmallVector<int64_t> rowMajor = computeRowMajorStrides(shape);
  // A dynamic stride is rejected even if the layout's own stride is dynamic too. Both would hold
  // the same marker and compare equal, yet that proves nothing about the actual values.
  for (size_t i = 0, e = shape.size(); i != e; ++i)
    if (ShapedType::isDynamic(rowMajor[i]) || rowMajor[i] != getStrides()[i])
      return false;
  return true;
}

// Builds the map from indices to a linear position: the offset plus the sum of each dimension
// times its stride. Offset 5 with strides 4 and 1 gives d0 * 4 + d1 + 5. Without strides the map
// is just the offset.
AffineMap StridedLayoutAttr::getAffineMap() const {
  TavrelContext* ctx = getContext();
  unsigned numSymbols = 0;
  AffineExpr expr;
  int64_t offset = getOffset();
  // Symbols are numbered in the order they are met, the offset first and then the strides from
  // left to right. With a dynamic offset and strides dynamic and 1, the offset is s0 and the first
  // stride is s1. Whoever supplies symbol values must follow this order.
  if (ShapedType::isDynamic(offset))
    expr = getAffineSymbolExpr(numSymbols++, ctx);
  else
    expr = getAffineConstantExpr(offset, ctx);
  ArrayRef<int64_t> strides = getStrides();
  for (unsigned d = 0, e = unsigned(strides.size()); d < e; ++d) {
    AffineExpr stride = ShapedType::isDynamic(strides[d]) ? getAffineSymbolExpr(numSymbols++, ctx)
                                                          : getAffineConstantExpr(strides[d], ctx);
    // The constant offset moves right through the simplification rules.
    expr = expr + getAffineDimExpr(d, ctx) * stride;
  }
  return AffineMap::get(unsigned(strides.size()), numSymbols, {expr}, ctx);
}

//===----------------------------------------------------------------------===//
// DenseElementsAttr
//===----------------------------------------------------------------------===//

namespace {
/// Words of one scalar part of an element of `type` (0 for unsupported).
unsigned getScalarWords(Type type) {
  // Rounds the width up to whole 64-bit words: widths 1 and 64 take one word, width 65 takes two.
  // Width 0 gives 0 words and so counts as unsupported.
  if (auto intType = dyn_cast_or_null<IntegerType>(type))
    return (intType.getWidth() + 63) / 64;
  if (isa_and_nonnull<IndexType, FloatType>(type))
    return 1;
  return 0;
}

unsigned getElementWords(Type elementType) {
  // A complex element is two scalars side by side, so complex over a 128-bit integer takes 4
  // words. An unsupported part type gives 2 * 0, which remains 0 and is refused as well.
  if (auto complex = dyn_cast_or_null<ComplexType>(elementType))
    return 2 * getScalarWords(complex.getElementType());
  return getScalarWords(elementType);
}

/// A static tensor or vector type with a supported element type.
bool isValidDenseType(ShapedType type) {
  // A count that overflows int64 reads as dynamic: no dense value holds it.
  return type && (isa<RankedTensorType, VectorType>(type)) && type.hasStaticShape() &&
         type.getNumElements() >= 0 && getElementWords(type.getElementType()) != 0;
}

/// Appends the words of `value` for a scalar of `scalarType`; false when it
/// does not fit.
bool appendScalar(Type scalarType, Attribute value, SmallVectorImpl<uint64_t>& words) {
  if (isa<IntegerType, IndexType>(scalarType)) {
    auto intAttr = dyn_cast_or_null<IntegerAttr>(value);
    // The types must match exactly; no value is converted here. A 32-bit integer attribute is
    // refused for a 64-bit element, and a signed one for a signless element of the same width.
    if (!intAttr || intAttr.getType() != scalarType)
      return false;
    quarn::APInt bits = intAttr.getValue();
    words.append(bits.getRawData(), bits.getRawData() + bits.getNumWords());
    return true;
  }
  if (isa<FloatType>(scalarType)) {
    auto floatAttr = dyn_cast_or_null<FloatAttr>(value);
    if (!floatAttr || floatAttr.getType() != scalarType)
      return false;
    words.push_back(floatAttr.getValue().getBits());
    return true;
  }
  return false;
}

// A complex element is given as an array of two scalars, stored first part first, which is the
// order readAttribute reads back. If the second part is refused, words already holds the first, so
// callers must discard the buffer on failure.
bool appendElement(Type elementType, Attribute value, SmallVectorImpl<uint64_t>& words) {
  if (auto complex = dyn_cast<ComplexType>(elementType)) {
    auto parts = dyn_cast_or_null<ArrayAttr>(value);
    if (!parts || parts.size() != 2)
      return false;
    return appendScalar(complex.getElementType(), parts[0], words) &&
           appendScalar(complex.getElementType(), parts[1], words);
  }
  return appendScalar(elementType, value, words);
}

/// Uniques `words` (numElements slots, or one for a splat), detecting splats.
DenseElementsAttr getFromWords(ShapedType type, SmallVectorImpl<uint64_t>& words,
                               int64_t providedElements) {
  unsigned wpe = getElementWords(type.getElementType());
  int64_t numElements = type.getNumElements();
  // A single provided value means words holds just one element, so it must be taken as a splat
  // before the loop below, which would read past it.
  bool splat = providedElements == 1 || numElements == 1;
  if (!splat && numElements > 1) {
    splat = true;
    // Compares every element with element 0 and stops at the first difference. The comparison is
    // on raw words, so 0.0 and -0.0 differ while two identical NaN patterns match.
    for (int64_t i = 1; i < numElements && splat; ++i)
      splat =
          std::memcmp(words.data(), words.data() + size_t(i) * wpe, wpe * sizeof(uint64_t)) == 0;
  }
  // An empty shape has no element to repeat, so it is never a splat. Its words must be empty too,
  // which callers ensure by clearing them or by providing no values.
  if (numElements == 0)
    splat = false;
  // A splat keeps one element's words whichever way it was given. Three 32-bit values 7, 7, 7 and
  // a single 7 for the same shape both reduce to one word, and so produce the same key. 7, 7, 8
  // keeps three words.
  ArrayRef<uint64_t> data(words.data(), splat ? wpe : words.size());
  return DenseElementsAttr::Base::get(type.getContext(), DenseElementsKey{type, splat, data});
}
} // namespace

DenseElementsAttrStorage* DenseElementsAttrStorage::construct(StorageAllocator& alloc,
                                                              const KeyTy& key) {
  auto* s = new (alloc.allocate<DenseElementsAttrStorage>()) DenseElementsAttrStorage();
  s->type = key.type;
  s->splat = key.splat;
  // The key only views a buffer that belongs to the caller, often a local vector, so the words are
  // copied into the allocator that also holds the storage.
  s->data = alloc.copyInto(key.data);
  s->numElements = key.type.getNumElements();
  // Element count and slot size are computed once here so that reads need only a multiplication.
  // The size must come from the same function that laid out the words.
  s->wordsPerElement = getElementWords(key.type.getElementType());
  return s;
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, Attribute splat) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  SmallVector<uint64_t, 4> words;
  if (!appendElement(type.getElementType(), splat, words))
    return DenseElementsAttr();
  // The splat value is checked even when the shape has no elements, so a wrong type is still
  // refused. Its words are then dropped, because an empty value carries no data.
  if (type.getNumElements() == 0)
    words.clear();
  return getFromWords(type, words, 1);
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<Attribute> values) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  int64_t numElements = type.getNumElements();
  // A lone value fills the whole shape, and the overload above also handles a shape without
  // elements. When the shape has exactly one element, the general path below gives the same
  // result.
  if (values.size() == 1 && numElements != 1)
    return get(type, values[0]);
  if (int64_t(values.size()) != numElements)
    return DenseElementsAttr();
  SmallVector<uint64_t, 16> words;
  for (Attribute v : values)
    if (!appendElement(type.getElementType(), v, words))
      return DenseElementsAttr();
  return getFromWords(type, words, int64_t(values.size()));
}

namespace {
template <typename IntT> DenseElementsAttr getFromIntegers(ShapedType type, ArrayRef<IntT> values) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  Type elementType = type.getElementType();
  unsigned width = 0;
  if (auto intType = dyn_cast<IntegerType>(elementType))
    width = intType.getWidth();
  else if (isa<IndexType>(elementType))
    width = IndexType::kInternalStorageBitWidth;
  else
    return DenseElementsAttr();
  int64_t numElements = type.getNumElements();
  // Accepts one value per element, or a single value to fill a shape that has elements. A shape
  // without elements takes only an empty list here.
  if (int64_t(values.size()) != numElements && !(values.size() == 1 && numElements != 0))
    return DenseElementsAttr();
  SmallVector<uint64_t, 16> words;
  for (IntT v : values) {
    // Narrower inputs are first sign-extended to 64 bits, then fitted to the element width.
    // Widening repeats the sign and narrowing drops high bits silently, as in IntegerAttr::get for
    // an int64_t.
    quarn::APInt bits(64, uint64_t(int64_t(v)), /*isSigned=*/true);
    quarn::APInt fitted = bits.sextOrTrunc(width);
    words.append(fitted.getRawData(), fitted.getRawData() + fitted.getNumWords());
  }
  return getFromWords(type, words, int64_t(values.size()));
}

template <typename FloatT>
DenseElementsAttr getFromFloats(ShapedType type, ArrayRef<FloatT> values) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  auto floatType = dyn_cast<FloatType>(type.getElementType());
  if (!floatType)
    return DenseElementsAttr();
  int64_t numElements = type.getNumElements();
  if (int64_t(values.size()) != numElements && !(values.size() == 1 && numElements != 0))
    return DenseElementsAttr();
  SmallVector<uint64_t, 16> words;
  // Going from float to double is exact, so a value is rounded at most once, when it takes on the
  // semantics of the element type. Each float element occupies exactly one word.
  for (FloatT v : values)
    words.push_back(quarn::APFloat(floatType.getFloatSemantics(), double(v)).getBits());
  return getFromWords(type, words, int64_t(values.size()));
}
} // namespace

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<int64_t> values) {
  return getFromIntegers(type, values);
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<int32_t> values) {
  return getFromIntegers(type, values);
}

// Restricted to one-bit elements, where 0 and 1 both fit. Without the check the integer path would
// accept any integer width and store the flags as numbers.
DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<bool> values) {
  if (!isValidDenseType(type) || !type.getElementType().isInteger(1))
    return DenseElementsAttr();
  SmallVector<int64_t, 16> ints;
  for (bool b : values)
    ints.push_back(b ? 1 : 0);
  return getFromIntegers(type, ArrayRef<int64_t>(ints));
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<quarn::APInt> values) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  unsigned width = getIntegerStorageWidth(type.getElementType());
  if (!width)
    return DenseElementsAttr();
  int64_t numElements = type.getNumElements();
  if (int64_t(values.size()) != numElements && !(values.size() == 1 && numElements != 0))
    return DenseElementsAttr();
  SmallVector<uint64_t, 16> words;
  // Each value is fitted on its own, so the list may mix bit widths. Afterwards all elements have
  // the same number of words, which the slot arithmetic in elementWords depends on.
  for (const quarn::APInt& v : values) {
    quarn::APInt fitted = v.sextOrTrunc(width);
    words.append(fitted.getRawData(), fitted.getRawData() + fitted.getNumWords());
  }
  return getFromWords(type, words, int64_t(values.size()));
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<double> values) {
  return getFromFloats(type, values);
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<float> values) {
  return getFromFloats(type, values);
}

DenseElementsAttr DenseElementsAttr::get(ShapedType type, ArrayRef<quarn::APFloat> values) {
  if (!isValidDenseType(type))
    return DenseElementsAttr();
  auto floatType = dyn_cast<FloatType>(type.getElementType());
  if (!floatType)
    return DenseElementsAttr();
  int64_t numElements = type.getNumElements();
  if (int64_t(values.size()) != numElements && !(values.size() == 1 && numElements != 0))
    return DenseElementsAttr();
  SmallVector<uint64_t, 16> words;
  // The inputs may be in any float format. Converting each to the element's semantics before
  // taking its bits is what makes fromBits valid when they are read.
  for (const quarn::APFloat& v : values)
    words.push_back(v.convertedTo(floatType.getFloatSemantics()).getBits());
  return getFromWords(type, words, int64_t(values.size()));
}

ShapedType DenseElementsAttr::getType() const {
  return getImpl()->type;
}
Type DenseElementsAttr::getElementType() const {
  return getImpl()->type.getElementType();
}
int64_t DenseElementsAttr::getNumElements() const {
  return getImpl()->numElements;
}
bool DenseElementsAttr::isSplat() const {
  return getImpl()->splat;
}
const DenseElementsAttrStorage* DenseElementsAttr::getStorage() const {
  return getImpl();
}

DenseElementsAttr DenseElementsAttr::reshape(ShapedType newType) const {
  if (!isValidDenseType(newType) || newType.getElementType() != getElementType() ||
      newType.getNumElements() != getNumElements())
    return DenseElementsAttr();
  // Element type and count are unchanged, so the words and the splat flag stay correct and no new
  // scan is needed. A 2x3 value can become 6 or 3x2 this way, in the same linear order.
  return Base::get(getContext(), DenseElementsKey{newType, isSplat(), getImpl()->data});
}

// Repeats the single stored element over a shape of any size, without touching more than one
// element's words. Resizing to an empty shape loses the value: the result is not a splat, so it
// cannot be resized back.
DenseElementsAttr DenseElementsAttr::resizeSplat(ShapedType newType) const {
  if (!isSplat() || !isValidDenseType(newType) || newType.getElementType() != getElementType())
    return DenseElementsAttr();
  SmallVector<uint64_t, 4> words(getImpl()->data.begin(), getImpl()->data.end());
  if (newType.getNumElements() == 0)
    words.clear();
  return getFromWords(newType, words, 1);
}

bool DenseIntElementsAttr::classof(Attribute attr) {
  auto dense = dyn_cast<DenseElementsAttr>(attr);
  // Complex elements are excluded even when their parts are integers, because the test looks at
  // the element type itself.
  return dense && isa<IntegerType, IndexType>(dense.getElementType());
}

DenseIntElementsAttr DenseIntElementsAttr::get(ShapedType type, ArrayRef<int64_t> values) {
  return DenseIntElementsAttr(DenseElementsAttr::get(type, values));
}

bool DenseFPElementsAttr::classof(Attribute attr) {
  auto dense = dyn_cast<DenseElementsAttr>(attr);
  return dense && isa<FloatType>(dense.getElementType());
}

DenseFPElementsAttr DenseFPElementsAttr::get(ShapedType type, ArrayRef<double> values) {
  return DenseFPElementsAttr(DenseElementsAttr::get(type, values));
}

//===----------------------------------------------------------------------===//
// Element reads
//===----------------------------------------------------------------------===//

namespace {
/// The words of element `index` (a splat always reads slot 0).
const uint64_t* elementWords(const DenseElementsAttrStorage* s, int64_t index) {
  size_t slot = s->splat ? 0 : size_t(index);
  return s->data.data() + slot * s->wordsPerElement;
}

Type scalarTypeOf(const DenseElementsAttrStorage* s) {
  Type element = s->type.getElementType();
  if (auto complex = dyn_cast<ComplexType>(element))
    return complex.getElementType();
  return element;
}

// For float elements this gives the raw bit pattern as an integer of the float's width. For
// complex elements only the first part is read, since the pointer stands at the start of the pair.
quarn::APInt readAPInt(const DenseElementsAttrStorage* s, int64_t index) {
  Type scalar = scalarTypeOf(s);
  unsigned words = getScalarWords(scalar);
  unsigned width = getIntegerStorageWidth(scalar);
  if (!width)
    width = cast<FloatType>(scalar).getWidth();
  return quarn::APInt(width, ArrayRef<uint64_t>(elementWords(s, index), words));
}

int64_t readInt64(const DenseElementsAttrStorage* s, int64_t index) {
  Type scalar = scalarTypeOf(s);
  unsigned width = getIntegerStorageWidth(scalar);
  // Elements that are not integers read as 0 here rather than as reinterpreted float bits. The
  // remaining steps are the same sign extension as in IntegerAttr::getInt.
  if (!width)
    return 0;
  uint64_t low = elementWords(s, index)[0];
  if (width >= 64)
    return int64_t(low);
  uint64_t signBit = uint64_t(1) << (width - 1);
  low &= (signBit << 1) - 1;
  return int64_t((low ^ signBit) - signBit);
}

uint64_t readUInt64(const DenseElementsAttrStorage* s, int64_t index) {
  if (!getIntegerStorageWidth(scalarTypeOf(s)))
    return 0;
  return elementWords(s, index)[0];
}

quarn::APFloat readAPFloat(const DenseElementsAttrStorage* s, int64_t index) {
  auto floatType = dyn_cast<FloatType>(scalarTypeOf(s));
  // Integer elements are not converted to floating point; they read as 0.0.
  if (!floatType)
    return quarn::APFloat(0.0);
  return quarn::APFloat::fromBits(floatType.getFloatSemantics(), elementWords(s, index)[0]);
}

Attribute readAttribute(const DenseElementsAttrStorage* s, int64_t index) {
  Type element = s->type.getElementType();
  // Turns the words of one scalar into a FloatAttr or IntegerAttr of the scalar's own type. The
  // result has the exact type appendScalar demands, so it can be used to build another dense
  // value.
  auto scalarAttr = [&](Type scalar, const uint64_t* words) -> Attribute {
    if (auto floatType = dyn_cast<FloatType>(scalar))
      return FloatAttr::get(scalar,
                            quarn::APFloat::fromBits(floatType.getFloatSemantics(), words[0]));
    unsigned width = getIntegerStorageWidth(scalar);
    return IntegerAttr::get(scalar,
                            quarn::APInt(width, ArrayRef<uint64_t>(words, getScalarWords(scalar))));
  };
  const uint64_t* words = elementWords(s, index);
  if (auto complex = dyn_cast<ComplexType>(element)) {
    Type scalar = complex.getElementType();
    unsigned half = getScalarWords(scalar);
    // The second part starts right after the words of the first, as appendElement stored them. For
    // parts of 128 bits, half is 2. The pair comes back as a two-element array, the form
    // appendElement accepts.
    Attribute parts[2] = {scalarAttr(scalar, words), scalarAttr(scalar, words + half)};
    return ArrayAttr::get(s->type.getContext(), parts);
  }
  return scalarAttr(element, words);
}
} // namespace

template <typename T>
DenseElementsRange<T>::DenseElementsRange(const DenseElementsAttrStorage* s)
    : storage(s), count(s ? s->numElements : 0) {}

template <typename T> T DenseElementsRange<T>::operator[](int64_t index) const {
  // An index outside the range yields a default-constructed value instead of reading past the
  // data. For attribute types that is a null attribute.
  if (index < 0 || index >= count)
    return T();
  // The order of the branches matters. The unsigned types must be tested before the general
  // integral case, which sign-extends: for an 8-bit element stored as 200, uint32_t reads 200 here
  // but would read 4294967240 through readInt64. Specific attribute kinds come last and read as
  // null when the element is of another kind.
  if constexpr (std::is_same_v<T, quarn::APInt>)
    return readAPInt(storage, index);
  else if constexpr (std::is_same_v<T, quarn::APFloat>)
    return readAPFloat(storage, index);
  else if constexpr (std::is_same_v<T, bool>)
    return readUInt64(storage, index) != 0;
  else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>)
    return T(readAPFloat(storage, index).convertToDouble());
  else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t> ||
                     std::is_same_v<T, uint16_t> || std::is_same_v<T, uint8_t>)
    return T(readUInt64(storage, index));
  else if constexpr (std::is_integral_v<T>)
    return T(readInt64(storage, index));
  else if constexpr (std::is_same_v<T, Attribute>)
    return readAttribute(storage, index);
  else
    return dyn_cast_or_null<T>(readAttribute(storage, index));
}

namespace tavrel {
// The member definitions above are visible only in this source file, so each type used elsewhere
// has to be instantiated here. Reading elements as a further type needs a new line, or the program
// will not link.
template class DenseElementsRange<quarn::APInt>;
template class DenseElementsRange<quarn::APFloat>;
template class DenseElementsRange<bool>;
template class DenseElementsRange<int8_t>;
template class DenseElementsRange<int16_t>;
template class DenseElementsRange<int32_t>;
template class DenseElementsRange<int64_t>;
template class DenseElementsRange<uint8_t>;
template class DenseElementsRange<uint16_t>;
template class DenseElementsRange<uint32_t>;
template class DenseElementsRange<uint64_t>;
template class DenseElementsRange<float>;
template class DenseElementsRange<double>;
template class DenseElementsRange<Attribute>;
template class DenseElementsRange<IntegerAttr>;
template class DenseElementsRange<FloatAttr>;
template class DenseElementsRange<TypedAttr>;
template class DenseElementsRange<ArrayAttr>;
} // namespace tavrel

//===----------------------------------------------------------------------===//
// DenseArrayAttr
//===----------------------------------------------------------------------===//

DenseArrayAttr DenseArrayAttr::get(TavrelContext* ctx, Type elementType, int64_t size,
                                   ArrayRef<char> rawData) {
  // The byte count of rawData is not compared with size, so the caller must supply a matching
  // pair. DenseArrayAttrImpl::get does so: three int32_t values give size 3 and 12 bytes.
  if (!elementType || size < 0)
    return DenseArrayAttr();
  return Base::get(ctx, elementType, size, rawData);
}

Type DenseArrayAttr::getElementType() const {
  return getImpl()->elementType;
}
int64_t DenseArrayAttr::getSize() const {
  return getImpl()->size;
}
ArrayRef<char> DenseArrayAttr::getRawData() const {
  return getImpl()->rawData;
}

template <typename T> Type tavrel::detail::getDenseArrayElementType(TavrelContext* ctx) {
  // bool needs its own case, since the size rule at the end would give it 8 bits and make it
  // indistinguishable from int8_t. The other integers take their width from sizeof, so int16_t
  // maps to 16 bits.
  if constexpr (std::is_same_v<T, bool>)
    return IntegerType::get(ctx, 1);
  else if constexpr (std::is_same_v<T, float>)
    return Float32Type::get(ctx);
  else if constexpr (std::is_same_v<T, double>)
    return Float64Type::get(ctx);
  else
    return IntegerType::get(ctx, unsigned(sizeof(T) * 8));
}

// Mirrors getDenseArrayElementType, and the two must change together. Otherwise an array made for
// T would fail its own classof.
template <typename T> bool tavrel::detail::isDenseArrayElementType(Type type) {
  if constexpr (std::is_same_v<T, bool>)
    return type.isSignlessInteger(1);
  else if constexpr (std::is_same_v<T, float>)
    return type.isF32();
  else if constexpr (std::is_same_v<T, double>)
    return type.isF64();
  else
    return type.isSignlessInteger(unsigned(sizeof(T) * 8));
}

template <typename T>
DenseArrayAttrImpl<T> DenseArrayAttrImpl<T>::get(TavrelContext* ctx, ArrayRef<T> content) {
  // The values are viewed as raw bytes in the memory layout of the host, without conversion.
  // asArrayRef reverses this with the same T.
  ArrayRef<char> raw(reinterpret_cast<const char*>(content.data()), content.size() * sizeof(T));
  return DenseArrayAttrImpl<T>(
      DenseArrayAttr::get(ctx, getDenseArrayElementType<T>(ctx), int64_t(content.size()), raw));
}

template <typename T> bool DenseArrayAttrImpl<T>::classof(Attribute attr) {
  auto array = dyn_cast<DenseArrayAttr>(attr);
  return array && isDenseArrayElementType<T>(array.getElementType());
}

template <typename T> ArrayRef<T> DenseArrayAttrImpl<T>::asArrayRef() const {
  if (!impl)
    return ArrayRef<T>();
  // The count comes from the number of bytes, not from getSize. Viewing the bytes as T is valid
  // because classof ties T to the stored element type; 12 bytes read as int32_t give 3 elements.
  ArrayRef<char> raw = getRawData();
  return ArrayRef<T>(reinterpret_cast<const T*>(raw.data()), raw.size() / sizeof(T));
}

namespace tavrel {
namespace detail {
// These are the element types typed dense arrays support outside this file. A new one also needs a
// fitting answer from getDenseArrayElementType and isDenseArrayElementType, whose last branch
// assumes a signless integer.
template class DenseArrayAttrImpl<bool>;
template class DenseArrayAttrImpl<int8_t>;
template class DenseArrayAttrImpl<int16_t>;
template class DenseArrayAttrImpl<int32_t>;
template class DenseArrayAttrImpl<int64_t>;
template class DenseArrayAttrImpl<float>;
template class DenseArrayAttrImpl<double>;
} // namespace detail
} // namespace tavrel
