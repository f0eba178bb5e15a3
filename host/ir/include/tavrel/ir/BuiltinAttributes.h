//===- BuiltinAttributes.h - The builtin attributes -------------*- C++ -*-===//
//
// The attribute kinds every dialect may use: strings (interned), integers
// and floats of a type, unit, types, arrays, dictionaries (entries sorted by
// name, no null values), affine maps, symbol references, dense elements of a
// shaped type (splat-compressed: equal elements are stored once), dense
// arrays of one C++ element type, and strided layouts. NamedAttrList builds
// a dictionary in insertion order, tolerating duplicates and null values
// until `getDictionary`. All storage is uniqued: equal attributes are the
// same handle.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BUILTINATTRIBUTES_H
#define TAVREL_IR_BUILTINATTRIBUTES_H

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Types.h"

#include "quarn/APFloat.h"
#include "quarn/APInt.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tavrel {
class AsmParser;
class AsmPrinter;
class Dialect;

namespace detail {
struct StringAttrStorage;
struct IntegerAttrStorage;
struct FloatAttrStorage;
struct TypeAttrStorage;
struct ArrayAttrStorage;
struct DictionaryAttrStorage;
struct AffineMapAttrStorage;
struct SymbolRefAttrStorage;
struct DenseElementsAttrStorage;
struct DenseArrayAttrStorage;
struct StridedLayoutAttrStorage;
} // namespace detail

//===----------------------------------------------------------------------===//
// StringAttr
//===----------------------------------------------------------------------===//

/// Interned text: equal text gives the same handle. "Holds no text" is the
/// empty string.
class StringAttr : public Attribute::AttrBase<StringAttr, Attribute, detail::StringAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.string";
  static StringAttr get(TavrelContext* ctx, StringRef text);
  static StringAttr get(TavrelContext* ctx, const Twine& text);
  static StringAttr get(TavrelContext* ctx, const char* text) { return get(ctx, StringRef(text)); }
  static StringAttr get(TavrelContext* ctx, const std::string& text) {
    return get(ctx, StringRef(text));
  }
  /// The empty string.
  static StringAttr get(TavrelContext* ctx) { return get(ctx, StringRef()); }

  StringRef getValue() const;
  StringRef strref() const { return getValue(); }
  std::string str() const;
  const char* data() const { return getValue().data(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  operator StringRef() const { return getValue(); }

  /// Byte order of the texts.
  bool operator<(StringAttr other) const;
  /// Text comparison (a null handle equals nothing).
  bool operator==(StringRef text) const { return impl && getValue() == text; }
  bool operator!=(StringRef text) const { return !(*this == text); }
  bool operator==(StringAttr other) const { return impl == other.impl; }
  bool operator!=(StringAttr other) const { return impl != other.impl; }
  bool operator==(const char* text) const { return *this == StringRef(text); }
  bool operator!=(const char* text) const { return !(*this == text); }
};

//===----------------------------------------------------------------------===//
// TypedAttr
//===----------------------------------------------------------------------===//

/// View over the attributes that carry a type: integers, floats and dense
/// elements.
class TypedAttr : public Attribute {
public:
  using Attribute::Attribute;
  TypedAttr() = default;
  explicit TypedAttr(Attribute attr) : Attribute(attr) {}
  static bool classof(Attribute attr);
  Type getType() const;
};

//===----------------------------------------------------------------------===//
// IntegerAttr, BoolAttr
//===----------------------------------------------------------------------===//

/// An integer value of an integer or index type (`42 : i64`). The APInt
/// has the type's width (64 for index).
class IntegerAttr : public Attribute::AttrBase<IntegerAttr, TypedAttr, detail::IntegerAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.integer";
  /// `value` truncated (or sign-extended) to the type's width.
  static IntegerAttr get(Type type, int64_t value);
  static IntegerAttr get(Type type, const quarn::APInt& value);
  /// Through the context, for callers that hold no type yet.
  static IntegerAttr get(TavrelContext* ctx, Type type, int64_t value) {
    (void)ctx;
    return get(type, value);
  }

  Type getType() const;
  quarn::APInt getValue() const;
  /// Signed value for signless, signed and index types (sign-extended from
  /// the width); the low 64 bits.
  int64_t getInt() const;
  int64_t getSInt() const;
  uint64_t getUInt() const;
  /// The value read the way the type's signedness says (unsigned types
  /// zero-extended, others sign-extended).
  quarn::APInt getAPSInt() const { return getValue(); }
};

/// The i1 integer attributes `true` and `false`.
class BoolAttr : public IntegerAttr {
public:
  using IntegerAttr::IntegerAttr;
  BoolAttr() = default;
  explicit BoolAttr(Attribute attr) : IntegerAttr(attr) {}
  static BoolAttr get(TavrelContext* ctx, bool value);
  bool getValue() const;
  static bool classof(Attribute attr);
};

//===----------------------------------------------------------------------===//
// FloatAttr
//===----------------------------------------------------------------------===//

/// A float value of a float type (`1.000000e+00 : f32`), held in the type's
/// semantics; uniqued by bit pattern.
class FloatAttr : public Attribute::AttrBase<FloatAttr, TypedAttr, detail::FloatAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.float";
  /// `value` converted (round to nearest even) to the type's semantics.
  static FloatAttr get(Type type, double value);
  static FloatAttr get(Type type, const quarn::APFloat& value);

  Type getType() const;
  quarn::APFloat getValue() const;
  double getValueAsDouble() const;
};

//===----------------------------------------------------------------------===//
// UnitAttr, TypeAttr
//===----------------------------------------------------------------------===//

/// `unit`: presence is the information.
class UnitAttr : public Attribute::AttrBase<UnitAttr, Attribute, detail::AttributeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unit";
  static UnitAttr get(TavrelContext* ctx) { return Base::get(ctx); }
};

/// A type where an attribute is expected.
class TypeAttr : public Attribute::AttrBase<TypeAttr, Attribute, detail::TypeAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.type";
  static TypeAttr get(Type type);
  Type getValue() const;
};

//===----------------------------------------------------------------------===//
// ArrayAttr
//===----------------------------------------------------------------------===//

class ArrayAttr : public Attribute::AttrBase<ArrayAttr, Attribute, detail::ArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.array";
  static ArrayAttr get(TavrelContext* ctx, ArrayRef<Attribute> elements);

  ArrayRef<Attribute> getValue() const;
  Attribute operator[](unsigned index) const { return getValue()[index]; }
  /// Null when out of range.
  Attribute get(unsigned index) const { return index < size() ? getValue()[index] : Attribute(); }
  using iterator = const Attribute*;
  iterator begin() const { return getValue().begin(); }
  iterator end() const { return getValue().end(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return size() == 0; }

  /// Elements cast to T (failing casts are fatal); for typed iteration of
  /// arrays verified to hold only T.
  template <typename T> SmallVector<T> getAsRange() const {
    SmallVector<T> out;
    for (Attribute a : getValue())
      out.push_back(quarn::cast<T>(a));
    return out;
  }
  /// The values of T elements (T has getValue()); elements of another kind
  /// are skipped.
  template <typename T, typename V = decltype(std::declval<T>().getValue())>
  SmallVector<V> getAsValueRange() const {
    SmallVector<V> out;
    for (Attribute a : getValue())
      if (auto t = quarn::dyn_cast<T>(a))
        out.push_back(t.getValue());
    return out;
  }
};

//===----------------------------------------------------------------------===//
// DictionaryAttr
//===----------------------------------------------------------------------===//

/// Entries sorted by name in byte order; never holds a null value or two
/// entries of one name (the first given wins).
class DictionaryAttr
    : public Attribute::AttrBase<DictionaryAttr, Attribute, detail::DictionaryAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.dictionary";
  /// Sorts, drops null values, keeps the first of equal names.
  static DictionaryAttr get(TavrelContext* ctx, ArrayRef<NamedAttribute> entries = {});
  /// `entries` already sorted and unique.
  static DictionaryAttr getWithSorted(TavrelContext* ctx, ArrayRef<NamedAttribute> entries);

  ArrayRef<NamedAttribute> getValue() const;
  /// Null when absent.
  Attribute get(StringRef name) const;
  Attribute get(StringAttr name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  std::optional<NamedAttribute> getNamed(StringAttr name) const;
  bool contains(StringRef name) const { return bool(get(name)); }
  bool contains(StringAttr name) const { return bool(get(name)); }
  template <typename T> T getAs(StringRef name) const {
    return quarn::dyn_cast_or_null<T>(get(name));
  }

  using iterator = const NamedAttribute*;
  iterator begin() const { return getValue().begin(); }
  iterator end() const { return getValue().end(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return size() == 0; }

  /// Sorts `entries` by name (stable); true when it was already sorted.
  static bool sort(SmallVectorImpl<NamedAttribute>& entries);
  /// Sorts and removes null values and later duplicates in place.
  static void sortAndUnique(SmallVectorImpl<NamedAttribute>& entries);
};

//===----------------------------------------------------------------------===//
// NamedAttrList
//===----------------------------------------------------------------------===//

/// An attribute list under construction: insertion order kept, duplicates
/// and null values tolerated; `getDictionary` sorts, drops null values and
/// keeps the first of equal names.
class NamedAttrList {
public:
  using iterator = SmallVectorImpl<NamedAttribute>::iterator;
  using const_iterator = SmallVectorImpl<NamedAttribute>::const_iterator;
  using size_type = size_t;

  NamedAttrList() = default;
  NamedAttrList(ArrayRef<NamedAttribute> attributes);
  NamedAttrList(DictionaryAttr attributes);
  NamedAttrList(const_iterator first, const_iterator last);

  void push_back(NamedAttribute attribute);
  void append(StringRef name, Attribute value);
  void append(StringAttr name, Attribute value);
  void append(NamedAttribute attribute) { push_back(attribute); }
  template <typename Range> void append(const Range& range) {
    for (const NamedAttribute& entry : range)
      push_back(entry);
  }
  template <typename It> void append(It first, It last) {
    for (; first != last; ++first)
      push_back(*first);
  }
  /// Replaces the whole list.
  void assign(ArrayRef<NamedAttribute> attributes);
  void assign(const_iterator first, const_iterator last) {
    assign(ArrayRef<NamedAttribute>(&*first, size_t(last - first)));
  }
  void clear();

  /// Replaces the value of the first entry of that name (later duplicates
  /// are removed) or appends; answers the previous value (null if none).
  Attribute set(StringAttr name, Attribute value);
  Attribute set(StringRef name, Attribute value);
  void set(NamedAttribute attribute) { set(attribute.getName(), attribute.getValue()); }

  /// The value of the first entry of that name, null when absent.
  Attribute get(StringAttr name) const;
  Attribute get(StringRef name) const;
  std::optional<NamedAttribute> getNamed(StringAttr name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  bool contains(StringRef name) const { return getNamed(name).has_value(); }
  bool contains(StringAttr name) const { return getNamed(name).has_value(); }

  /// Removes every entry of that name; answers the first removed value.
  Attribute erase(StringAttr name);
  Attribute erase(StringRef name);
  iterator erase(iterator it);

  /// Sorted, first of equal names kept, null values dropped.
  DictionaryAttr getDictionary(TavrelContext* ctx) const;
  ArrayRef<NamedAttribute> getAttrs() const { return attrs; }
  operator ArrayRef<NamedAttribute>() const { return attrs; }

  iterator begin() { return attrs.begin(); }
  iterator end() { return attrs.end(); }
  const_iterator begin() const { return attrs.begin(); }
  const_iterator end() const { return attrs.end(); }
  size_t size() const { return attrs.size(); }
  bool empty() const { return attrs.empty(); }

  bool operator==(const NamedAttrList& other) const {
    return ArrayRef<NamedAttribute>(attrs) == ArrayRef<NamedAttribute>(other.attrs);
  }
  bool operator!=(const NamedAttrList& other) const { return !(*this == other); }

  /// Context seen in entries so far (null when none).
  TavrelContext* getContext() const { return context; }

private:
  void noteContext(Attribute attr);
  SmallVector<NamedAttribute, 4> attrs;
  TavrelContext* context = nullptr;
};

//===----------------------------------------------------------------------===//
// AffineMapAttr
//===----------------------------------------------------------------------===//

class AffineMapAttr
    : public Attribute::AttrBase<AffineMapAttr, Attribute, detail::AffineMapAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.affine_map";
  static AffineMapAttr get(AffineMap map);
  AffineMap getValue() const;
  AffineMap getAffineMap() const { return getValue(); }
};

//===----------------------------------------------------------------------===//
// SymbolRefAttr, FlatSymbolRefAttr
//===----------------------------------------------------------------------===//

/// `@root` or `@root::@nested`.
class SymbolRefAttr
    : public Attribute::AttrBase<SymbolRefAttr, Attribute, detail::SymbolRefAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.symbol_ref";
  static SymbolRefAttr get(StringAttr root, ArrayRef<Attribute> nestedReferences = {});
  static SymbolRefAttr get(TavrelContext* ctx, StringRef root,
                           ArrayRef<Attribute> nestedReferences = {});
  StringAttr getRootReference() const;
  /// The last name of the path.
  StringAttr getLeafReference() const;
  /// FlatSymbolRefAttr elements.
  ArrayRef<Attribute> getNestedReferences() const;
};

/// `@name`: a symbol reference without nested names.
class FlatSymbolRefAttr : public SymbolRefAttr {
public:
  using SymbolRefAttr::SymbolRefAttr;
  FlatSymbolRefAttr() = default;
  explicit FlatSymbolRefAttr(Attribute attr) : SymbolRefAttr(attr) {}
  static FlatSymbolRefAttr get(StringAttr value);
  static FlatSymbolRefAttr get(TavrelContext* ctx, StringRef value);
  StringAttr getAttr() const { return getRootReference(); }
  StringRef getValue() const;
  static bool classof(Attribute attr);
};

//===----------------------------------------------------------------------===//
// DenseElementsAttr
//===----------------------------------------------------------------------===//

class DenseElementsAttr;

/// Index-based view of the elements of a dense elements attribute as T.
/// `operator[]` answers T() out of range; a splat answers its value at every
/// index.
template <typename T> class DenseElementsRange {
public:
  class iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;

    iterator() = default;
    iterator(const DenseElementsRange* range, int64_t index) : range(range), index(index) {}
    T operator*() const { return (*range)[index]; }
    iterator& operator++() {
      ++index;
      return *this;
    }
    iterator operator++(int) {
      iterator copy = *this;
      ++index;
      return copy;
    }
    iterator& operator--() {
      --index;
      return *this;
    }
    iterator& operator+=(difference_type n) {
      index += n;
      return *this;
    }
    iterator operator+(difference_type n) const { return iterator(range, index + n); }
    difference_type operator-(const iterator& other) const { return index - other.index; }
    T operator[](difference_type n) const { return (*range)[index + n]; }
    bool operator==(const iterator& other) const { return index == other.index; }
    bool operator!=(const iterator& other) const { return index != other.index; }
    bool operator<(const iterator& other) const { return index < other.index; }

  private:
    const DenseElementsRange* range = nullptr;
    int64_t index = 0;
  };

  DenseElementsRange() = default;
  explicit DenseElementsRange(const detail::DenseElementsAttrStorage* storage);

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  int64_t size() const { return count; }
  bool empty() const { return count == 0; }
  T operator[](int64_t index) const;
  /// nullopt out of range.
  std::optional<T> lookup(int64_t index) const {
    if (index < 0 || index >= count)
      return std::nullopt;
    return (*this)[index];
  }
  T front() const { return (*this)[0]; }

private:
  const detail::DenseElementsAttrStorage* storage = nullptr;
  int64_t count = 0;
};

/// Elements of a static shaped type (tensor or vector) of integer, index,
/// float or complex elements. `dense<[1, 2]> : tensor<2xi64>`; a splat
/// (every element equal) is stored and printed once: `dense<1> :
/// tensor<2xi64>`.
class DenseElementsAttr
    : public Attribute::AttrBase<DenseElementsAttr, TypedAttr, detail::DenseElementsAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.dense_elements";

  /// One value for every element (an IntegerAttr, FloatAttr or, for complex
  /// elements, an ArrayAttr of two); null when it does not fit the type.
  static DenseElementsAttr get(ShapedType type, Attribute splat);
  /// One attribute per element (or one for a splat); null when the count
  /// or an element does not fit.
  static DenseElementsAttr get(ShapedType type, ArrayRef<Attribute> values);
  /// Integer/index elements from 64-bit values (truncated to the width).
  static DenseElementsAttr get(ShapedType type, ArrayRef<int64_t> values);
  static DenseElementsAttr get(ShapedType type, ArrayRef<int32_t> values);
  static DenseElementsAttr get(ShapedType type, ArrayRef<bool> values);
  static DenseElementsAttr get(ShapedType type, ArrayRef<quarn::APInt> values);
  /// Float elements (converted to the element semantics).
  static DenseElementsAttr get(ShapedType type, ArrayRef<double> values);
  static DenseElementsAttr get(ShapedType type, ArrayRef<float> values);
  static DenseElementsAttr get(ShapedType type, ArrayRef<quarn::APFloat> values);

  ShapedType getType() const;
  Type getElementType() const;
  int64_t getNumElements() const;
  int64_t size() const { return getNumElements(); }
  bool empty() const { return getNumElements() == 0; }
  bool isSplat() const;

  /// The splat value (element 0 of a non-splat) as T: IntegerAttr /
  /// FloatAttr / Attribute, APInt, APFloat, int64_t, uint64_t, bool,
  /// int32_t, double, float.
  template <typename T> T getSplatValue() const { return getValues<T>()[0]; }
  /// The elements as T (see getSplatValue for T).
  template <typename T> DenseElementsRange<T> getValues() const {
    return DenseElementsRange<T>(getStorage());
  }
  /// Element `index` (row-major) as T; nullopt out of range.
  template <typename T> std::optional<T> tryGetValue(int64_t index) const {
    return getValues<T>().lookup(index);
  }

  /// The same data under another static shape of the same element type and
  /// count; null otherwise.
  DenseElementsAttr reshape(ShapedType newType) const;
  /// A splat of the new type holding the same value; null for a non-splat.
  DenseElementsAttr resizeSplat(ShapedType newType) const;

  const detail::DenseElementsAttrStorage* getStorage() const;
};

/// Dense elements of integer or index type.
class DenseIntElementsAttr : public DenseElementsAttr {
public:
  using DenseElementsAttr::DenseElementsAttr;
  DenseIntElementsAttr() = default;
  explicit DenseIntElementsAttr(Attribute attr) : DenseElementsAttr(attr) {}
  static bool classof(Attribute attr);
  static DenseIntElementsAttr get(ShapedType type, ArrayRef<int64_t> values);
  /// Element k sign-extended; nullopt out of range.
  std::optional<int64_t> getInt(int64_t index) const { return tryGetValue<int64_t>(index); }
  using iterator = DenseElementsRange<quarn::APInt>::iterator;
  iterator begin() const { return getValues<quarn::APInt>().begin(); }
  iterator end() const { return getValues<quarn::APInt>().end(); }
};

/// Dense elements of float type.
class DenseFPElementsAttr : public DenseElementsAttr {
public:
  using DenseElementsAttr::DenseElementsAttr;
  DenseFPElementsAttr() = default;
  explicit DenseFPElementsAttr(Attribute attr) : DenseElementsAttr(attr) {}
  static bool classof(Attribute attr);
  static DenseFPElementsAttr get(ShapedType type, ArrayRef<double> values);
  using iterator = DenseElementsRange<quarn::APFloat>::iterator;
  iterator begin() const { return getValues<quarn::APFloat>().begin(); }
  iterator end() const { return getValues<quarn::APFloat>().end(); }
};

//===----------------------------------------------------------------------===//
// DenseArrayAttr
//===----------------------------------------------------------------------===//

/// `array<i64: 1, 2, 3>`: a plain array of one C++ element type (bool,
/// int8..int64, float, double); the element type is i1, i8..i64, f32 or f64.
class DenseArrayAttr
    : public Attribute::AttrBase<DenseArrayAttr, Attribute, detail::DenseArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.dense_array";
  /// `rawData` holds `size` elements of the C++ type of `elementType`.
  static DenseArrayAttr get(TavrelContext* ctx, Type elementType, int64_t size,
                            ArrayRef<char> rawData);

  Type getElementType() const;
  int64_t getSize() const;
  int64_t size() const { return getSize(); }
  bool empty() const { return getSize() == 0; }
  ArrayRef<char> getRawData() const;
};

namespace detail {
/// The C++ element type's builtin type (i1, i8, i16, i32, i64, f32, f64).
template <typename T> struct DenseArrayElement;
template <> struct DenseArrayElement<bool> { static constexpr StringRef spelling = "bool"; };
template <> struct DenseArrayElement<int8_t> { static constexpr StringRef spelling = "int8_t"; };
template <> struct DenseArrayElement<int16_t> { static constexpr StringRef spelling = "int16_t"; };
template <> struct DenseArrayElement<int32_t> { static constexpr StringRef spelling = "int32_t"; };
template <> struct DenseArrayElement<int64_t> { static constexpr StringRef spelling = "int64_t"; };
template <> struct DenseArrayElement<float> { static constexpr StringRef spelling = "float"; };
template <> struct DenseArrayElement<double> { static constexpr StringRef spelling = "double"; };

/// Element type of a dense array of T in `ctx`.
template <typename T> Type getDenseArrayElementType(TavrelContext* ctx);
/// True when `type` is exactly the element type of T.
template <typename T> bool isDenseArrayElementType(Type type);

template <typename T> class DenseArrayAttrImpl : public DenseArrayAttr {
public:
  using DenseArrayAttr::DenseArrayAttr;
  DenseArrayAttrImpl() = default;
  explicit DenseArrayAttrImpl(Attribute attr) : DenseArrayAttr(attr) {}

  /// The qualified name messages use for this class.
  static constexpr StringRef typeName =
      std::is_same_v<T, bool>      ? "tavrel::detail::DenseArrayAttrImpl<bool>"
      : std::is_same_v<T, int8_t>  ? "tavrel::detail::DenseArrayAttrImpl<int8_t>"
      : std::is_same_v<T, int16_t> ? "tavrel::detail::DenseArrayAttrImpl<int16_t>"
      : std::is_same_v<T, int32_t> ? "tavrel::detail::DenseArrayAttrImpl<int32_t>"
      : std::is_same_v<T, int64_t> ? "tavrel::detail::DenseArrayAttrImpl<int64_t>"
      : std::is_same_v<T, float>   ? "tavrel::detail::DenseArrayAttrImpl<float>"
                                   : "tavrel::detail::DenseArrayAttrImpl<double>";

  static DenseArrayAttrImpl get(TavrelContext* ctx, ArrayRef<T> content);
  /// Exact element type (i32 arrays are not i64 arrays).
  static bool classof(Attribute attr);

  ArrayRef<T> asArrayRef() const;
  operator ArrayRef<T>() const { return asArrayRef(); }
  /// T() out of range.
  T operator[](int64_t index) const {
    ArrayRef<T> values = asArrayRef();
    return index >= 0 && size_t(index) < values.size() ? values[index] : T();
  }
  const T* begin() const { return asArrayRef().begin(); }
  const T* end() const { return asArrayRef().end(); }

  /// Reads the bracket form `[1, 2]` (defined with the text parser).
  static Attribute parse(AsmParser& parser, Type type);
  /// Writes the bracket form `[1, 2]`.
  void print(AsmPrinter& printer) const;
  void print(raw_ostream& os) const;
};

extern template class DenseArrayAttrImpl<bool>;
extern template class DenseArrayAttrImpl<int8_t>;
extern template class DenseArrayAttrImpl<int16_t>;
extern template class DenseArrayAttrImpl<int32_t>;
extern template class DenseArrayAttrImpl<int64_t>;
extern template class DenseArrayAttrImpl<float>;
extern template class DenseArrayAttrImpl<double>;
} // namespace detail

using DenseBoolArrayAttr = detail::DenseArrayAttrImpl<bool>;
using DenseI8ArrayAttr = detail::DenseArrayAttrImpl<int8_t>;
using DenseI16ArrayAttr = detail::DenseArrayAttrImpl<int16_t>;
using DenseI32ArrayAttr = detail::DenseArrayAttrImpl<int32_t>;
using DenseI64ArrayAttr = detail::DenseArrayAttrImpl<int64_t>;
using DenseF32ArrayAttr = detail::DenseArrayAttrImpl<float>;
using DenseF64ArrayAttr = detail::DenseArrayAttrImpl<double>;

//===----------------------------------------------------------------------===//
// StridedLayoutAttr
//===----------------------------------------------------------------------===//

/// `strided<[8, 1], offset: ?>`: a Stova layout by strides and offset,
/// either of which may be dynamic (ShapedType::kDynamic).
class StridedLayoutAttr
    : public Attribute::AttrBase<StridedLayoutAttr, Attribute, detail::StridedLayoutAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.strided_layout";
  static StridedLayoutAttr get(TavrelContext* ctx, int64_t offset, ArrayRef<int64_t> strides);
  int64_t getOffset() const;
  ArrayRef<int64_t> getStrides() const;
  /// Static offset 0 and row-major strides of `shape`.
  bool isIdentityFor(ArrayRef<int64_t> shape) const;
  /// The layout as a map: (d...)[s...] -> (offset + sum(di * stridei)),
  /// dynamic offset and strides as symbols in that order.
  AffineMap getAffineMap() const;
};

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

/// Registers every builtin attribute, location and type kind with
/// `builtinDialect` (called by the builtin dialect's initialize; kinds used
/// before are registered lazily).
void registerBuiltinAttributesAndTypes(TavrelContext* ctx, Dialect* builtinDialect);

} // namespace tavrel

#endif // TAVREL_IR_BUILTINATTRIBUTES_H
