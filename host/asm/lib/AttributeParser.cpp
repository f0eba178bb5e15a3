//===- AttributeParser.cpp - Attributes, affine maps and locations --------===//
//
// Literals (`42 : i64`, `1.0 : f32`, `0x7FC00000 : f32`, `true`, `"s"`),
// containers (`[...]`, `{...}`), `unit`, symbol references, types used as
// attributes, `affine_map<...>`, `dense<...> : T`, `array<T: ...>`,
// `strided<[...], offset: N>`, `loc(...)`, aliases `#a` and dialect
// attributes `#ns.mnemonic<...>` (handed to the dialect's parseAttribute).
//
//===----------------------------------------------------------------------===//
#include "ParserImpl.h"

#include "quarn/APFloat.h"
#include "quarn/APInt.h"
#include "quarn/StringMap.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"

#include <cstring>
#include <string>
#include <unordered_map>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// Numbers
//===----------------------------------------------------------------------===//

OptionalParseResult ParserImpl::parseOptionalIntegerMagnitude(bool& negative, uint64_t& magnitude) {
  // There are three outcomes. Nothing is consumed and nullopt comes back when the token is neither
  // a minus nor an integer. Once a minus is consumed there is no way back, so a missing integer
  // after it is an error rather than an absent value. Sign and magnitude stay apart so that a
  // caller can accept a magnitude of 2^63 only when it is negative.
  negative = false;
  if (curToken.is(Token::minus)) {
    consumeToken();
    negative = true;
    if (curToken.isNot(Token::integer))
      return ParseResult(emitError("expected integer value"));
  } else if (curToken.isNot(Token::integer)) {
    return std::nullopt;
  }
  // An integer token can be of any length, so the conversion to 64 bits can yield no value, which
  // is reported before the token is consumed.
  std::optional<uint64_t> value = curToken.getUInt64IntegerValue();
  if (!value)
    return ParseResult(emitError("integer value too large"));
  magnitude = *value;
  consumeToken();
  return success();
}

ParseResult ParserImpl::parseFloatLiteral(double& value) {
  // The sign is taken before the kind of number is known, and both branches below apply it.
  bool negative = consumeIf(Token::minus);
  if (curToken.is(Token::floatliteral)) {
    std::optional<double> v = curToken.getFloatingPointValue();
    if (!v)
      return emitError("invalid floating point literal");
    value = negative ? -*v : *v;
    consumeToken();
    return success();
  }
  if (curToken.is(Token::integer)) {
    std::optional<uint64_t> v = curToken.getUInt64IntegerValue();
    if (!v)
      return emitError("integer value too large");
    // The negation happens after the conversion to double, because negating the unsigned value
    // would wrap. It also makes `-0` come out as -0.0. Integers above 2^53 may be rounded here.
    value = negative ? -double(*v) : double(*v);
    consumeToken();
    return success();
  }
  return emitError("expected floating point literal");
}

namespace {
/// A scalar literal read before its type is known (dense elements, arrays).
struct Literal {
  enum Kind { Integer, Float, Bool, Complex } kind = Integer;
  // Start of the literal including its sign. Errors found later, once the type is known, are
  // reported here.
  const char* loc = nullptr;
  bool negative = false;
  // The spelling is kept instead of a number because the width and the format are not known until
  // the element type has been read.
  StringRef text; // integer or float spelling (no sign)
  bool boolValue = false;
  // Complex literals: the two parts.
  std::unique_ptr<Literal> real, imag;
};
} // namespace

/// False when `digits` has too many significant digits for any value below
/// 2^width: converting such a literal only to refuse it would take time
/// quadratic in its length.
static bool literalMayFit(StringRef digits, bool hex, unsigned width) {
  // Leading zeros say nothing about the size of the value, so `0000255` counts as three digits. A
  // literal that is all zeros has no significant digits and passes.
  size_t firstNonZero = 0;
  while (firstNonZero < digits.size() && digits[firstNonZero] == '0')
    ++firstNonZero;
  size_t significant = digits.size() - firstNonZero;
  // d decimal digits are at least 10^(d-1) >= 2^width once d > width/3 + 2;
  // d hex digits at least 16^(d-1) > 2^width once d > width/4 + 1.
  size_t bound = hex ? width / 4 + 1 : width / 3 + 2;
  // This is only a coarse filter, and callers still need an exact range check. For width 8 in
  // decimal the bound is 8 / 3 + 2 = 4, so `1000` passes here and is refused later, while `10000`
  // is refused at once.
  return significant <= bound;
}

/// An integer attribute of `type` from sign and spelling; null after
/// reporting when the value does not fit.
static Attribute buildIntegerAttr(ParserImpl& p, Type type, bool negative, StringRef text,
                                  const char* loc) {
  // These defaults hold for an index type, which has no width of its own and is read as 64 bits.
  // An integer type replaces both.
  unsigned width = 64;
  IntegerType::SignednessSemantics signedness = IntegerType::Signless;
  if (auto intType = dyn_cast<IntegerType>(type)) {
    width = intType.getWidth();
    signedness = intType.getSignedness();
  } else if (!isa<IndexType>(type)) {
    p.report(loc, "integer literal not valid for specified type");
    return Attribute();
  } else {
    // Treating index as signed limits it to -2^63 through 2^63 - 1, whereas a signless i64 also
    // takes magnitudes up to 2^64 - 1.
    signedness = IntegerType::Signed;
  }
  // The test looks at the sign and not at the value, so `-0` is refused for an unsigned type as
  // well.
  if (negative && signedness == IntegerType::Unsigned) {
    p.report(loc, "negative integer literal not valid for unsigned integer type");
    return Attribute();
  }
  bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
  StringRef digits = hex ? text.drop_front(2) : text;
  // This has to come before the conversion below, whose cost and bit width grow with the number of
  // digits.
  if (!literalMayFit(digits, hex, width)) {
    p.report(loc, "integer constant out of range for attribute");
    return Attribute();
  }
  // Leading zeros would only widen the conversion.
  size_t firstNonZero = 0;
  // The `+ 1` keeps the last digit, so `000` becomes `0` and not an empty string.
  while (firstNonZero + 1 < digits.size() && digits[firstNonZero] == '0')
    ++firstNonZero;
  digits = digits.drop_front(firstNonZero);
  // Read at a width that holds any value of that many digits, then check
  // the range.
  unsigned readWidth = std::max(width, 64u) + 4 + 4 * unsigned(digits.size());
  // Four bits are enough for a decimal or a hexadecimal digit. For `255 : i8` the width is 64 + 4
  // + 4 * 3 = 80 bits, so the value is read whole and the range check sees its true size.
  quarn::APInt value(readWidth, digits, hex ? 16 : 10);
  // The check works on the magnitude. For i8, `-128` has 8 active bits and is a power of two, so
  // it fits, while `-129` also has 8 active bits but is not one. A signless i8 takes `255`,
  // whereas a signed one needs fewer than 8 active bits and stops at `127`.
  unsigned active = value.getActiveBits();
  bool fits;
  if (negative)
    fits = signedness == IntegerType::Unsigned
               ? active == 0
               : (active < width || (active == width && value.isPowerOf2()));
  else if (signedness == IntegerType::Signed)
    fits = active < width;
  else
    fits = active <= width;
  if (!fits) {
    p.report(loc, "integer constant out of range for attribute");
    return Attribute();
  }
  // Negating at the wide read width leaves room for the sign. The truncation then keeps the low
  // bits, so -128 becomes 0x80 at width 8.
  if (negative)
    value = -value;
  return IntegerAttr::get(type, value.trunc(width));
}

/// A float attribute of `type`; hexadecimal integers are bit patterns.
static Attribute buildFloatAttr(ParserImpl& p, FloatType type, const Literal& lit) {
  // Only the `0x` spelling is taken as raw bits. A decimal integer such as `1 : f32` goes on to
  // the textual conversion below.
  if (lit.kind == Literal::Integer && lit.text.size() > 2 && lit.text[0] == '0' &&
      lit.text[1] == 'x') {
    // The bit pattern already holds the sign bit, so a separate minus would have no clear meaning.
    if (lit.negative) {
      p.report(lit.loc, "hexadecimal float literal should not have a leading minus");
      return Attribute();
    }
    unsigned width = type.getWidth();
    StringRef digits = lit.text.drop_front(2);
    if (!literalMayFit(digits, /*hex=*/true, width)) {
      p.report(lit.loc, "hexadecimal float constant out of range for type");
      return Attribute();
    }
    size_t firstNonZero = 0;
    while (firstNonZero + 1 < digits.size() && digits[firstNonZero] == '0')
      ++firstNonZero;
    digits = digits.drop_front(firstNonZero);
    quarn::APInt bits(std::max(width, 64u) + 4 * unsigned(digits.size()), digits, 16);
    // The digit count alone is not exact. For a 16-bit type `0x1FFFF` has five digits, which
    // literalMayFit accepts, but 17 active bits, which are refused here.
    if (bits.getActiveBits() > width) {
      p.report(lit.loc, "hexadecimal float constant out of range for type");
      return Attribute();
    }
    return FloatAttr::get(type, quarn::APFloat(type.getFloatSemantics(), bits.trunc(width)));
  }
  // strtod needs a terminated string, which a view of the spelling does not promise, so the text
  // is copied. The minus is part of the copy, which keeps the sign of `-0.0`.
  std::string text = (lit.negative ? "-" : "") + lit.text.str();
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole spelling counts as valid only
  // if it stopped at the end.
  if (end != text.c_str() + text.size()) {
    p.report(lit.loc, "invalid floating point literal");
    return Attribute();
  }
  return FloatAttr::get(type, value);
}

/// One element of `type` from a literal; null after reporting.
static Attribute buildElementAttr(ParserImpl& p, Type type, const Literal& lit) {
  // A complex element is built by recursion on its two parts, each checked against the inner
  // element type and reported at its own position. The result is a two-element array attribute in
  // the order real, imaginary.
  if (auto complexType = dyn_cast<ComplexType>(type)) {
    if (lit.kind != Literal::Complex) {
      p.report(lit.loc, "expected a complex literal (real, imaginary)");
      return Attribute();
    }
    Attribute re = buildElementAttr(p, complexType.getElementType(), *lit.real);
    if (!re)
      return Attribute();
    Attribute im = buildElementAttr(p, complexType.getElementType(), *lit.imag);
    if (!im)
      return Attribute();
    return ArrayAttr::get(p.getContext(), {re, im});
  }
  if (lit.kind == Literal::Complex) {
    p.report(lit.loc, "complex literal not valid for element type ") << type;
    return Attribute();
  }
  if (lit.kind == Literal::Bool) {
    // `true` and `false` go with one-bit integers of any signedness. For wider integers a number
    // has to be written.
    auto intType = dyn_cast<IntegerType>(type);
    if (!intType || intType.getWidth() != 1) {
      p.report(lit.loc, "boolean literal not valid for element type ") << type;
      return Attribute();
    }
    return IntegerAttr::get(type, int64_t(lit.boolValue ? 1 : 0));
  }
  // Float types are handled before the literal kind is tested, so that integer spellings are
  // accepted for them, as in `dense<1> : tensor<2xf32>`. The types left after this point cannot
  // hold a float literal.
  if (auto floatType = dyn_cast<FloatType>(type))
    return buildFloatAttr(p, floatType, lit);
  if (lit.kind == Literal::Float) {
    p.report(lit.loc, "floating point value not valid for specified type");
    return Attribute();
  }
  return buildIntegerAttr(p, type, lit.negative, lit.text, lit.loc);
}

/// A scalar literal: number (optionally negative), true/false, or a complex
/// `(re, im)` pair.
static ParseResult parseLiteral(ParserImpl& p, Literal& lit) {
  // Taken before the sign is consumed, so later errors point at the minus and not at the digits.
  lit.loc = p.tok().getLoc();
  if (p.tok().isKeyword("true") || p.tok().isKeyword("false")) {
    lit.kind = Literal::Bool;
    lit.boolValue = p.tok().isKeyword("true");
    p.consumeToken();
    return success();
  }
  if (p.tok().is(Token::l_paren)) {
    // Complex literals nest through recursion, so a run of opening parentheses is held to the
    // parser's depth limit instead of using up the stack.
    ParserImpl::DepthGuard guard(p);
    if (guard.check())
      return failure();
    p.consumeToken();
    lit.kind = Literal::Complex;
    lit.real = std::make_unique<Literal>();
    lit.imag = std::make_unique<Literal>();
    if (parseLiteral(p, *lit.real) || p.parseToken(Token::comma, ",") ||
        parseLiteral(p, *lit.imag) || p.parseToken(Token::r_paren, ")"))
      return failure();
    return success();
  }
  // The sign belongs to numbers only. `-true` gets past this line and then fails, because the next
  // token is neither an integer nor a float.
  lit.negative = p.consumeIf(Token::minus);
  if (p.tok().is(Token::integer)) {
    lit.kind = Literal::Integer;
  } else if (p.tok().is(Token::floatliteral)) {
    lit.kind = Literal::Float;
  } else {
    return p.emitError("expected integer or floating point literal");
  }
  lit.text = p.tok().getSpelling();
  p.consumeToken();
  return success();
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

bool ParserImpl::atAttributeStart() const {
  // This looks at the current token without consuming it. An opening parenthesis does not count as
  // a start here although parseAttribute accepts one as a type, so parseOptionalAttribute treats
  // `(` as no attribute.
  switch (curToken.getKind()) {
  case Token::l_square:
  case Token::l_brace:
  case Token::string:
  case Token::integer:
  case Token::floatliteral:
  case Token::minus:
  case Token::at_identifier:
  case Token::hash_identifier:
  case Token::exclamation_identifier:
    return true;
  case Token::bare_identifier: {
    StringRef s = curToken.getSpelling();
    return s == "true" || s == "false" || s == "unit" || s == "affine_map" || s == "dense" ||
           s == "array" || s == "strided" || s == "loc" || atTypeStart();
  }
  default:
    return false;
  }
}

OptionalParseResult ParserImpl::parseOptionalAttribute(Attribute& attr, Type type) {
  if (!atAttributeStart())
    return std::nullopt;
  // From here on a bad attribute is a failure and no longer an absent one, since tokens may have
  // been consumed.
  attr = parseAttribute(type);
  return success(bool(attr));
}

/// `dense<literal> : T`.
static Attribute parseDenseElements(ParserImpl& p, Type type) {
  if (p.parseToken(Token::less, "<"))
    return Attribute();
  // The literal: a scalar (splat) or nested lists; the shape is inferred.
  std::vector<Literal> elements;
  // One extent per depth, with -1 for a depth at which no list has been closed yet. It stays empty
  // for a splat.
  SmallVector<int64_t, 4> shape;
  bool isSplat = false;
  const char* literalLoc = p.tok().getLoc();
  if (p.tok().is(Token::l_square)) {
    // Iterative walk over the nested lists with per-depth extents.
    SmallVector<int64_t, 4> counts; // elements seen at each open depth
    bool shapeKnown = false;
    unsigned leafDepth = 0;
    // Take `[[1, 2], [3, 4]]`. The two opening brackets leave counts at [1, 0], and the `1` fixes
    // the leaf depth at 2. The first inner `]` sets shape[1] to 2, the second one must agree with
    // it, and the outer `]` sets shape[0] to 2, which gives the shape [2, 2].
    while (true) {
      if (p.tok().is(Token::l_square)) {
        // Once the leaf depth is known, a bracket at that depth stands where a scalar belongs, as
        // in `[1, [2]]`.
        if (shapeKnown && counts.size() >= leafDepth)
          return p.report("tensor literal is invalid; ranks are not consistent between "
                          "elements"),
                 Attribute();
        // The walk is a loop and not a recursion, so no DepthGuard counts these levels and the
        // limit is applied by hand.
        if (counts.size() >= kMaxNestingDepth)
          return p.report("exceeded the nesting limit of 128 levels"), Attribute();
        // A nested list counts as one element of the list around it, and it is counted when it
        // opens.
        if (!counts.empty())
          ++counts.back();
        counts.push_back(0);
        p.consumeToken();
        // A list with content goes back to the top for its first element. An empty one drops
        // through to the closing loop below.
        if (p.tok().isNot(Token::r_square))
          continue;
      } else if (p.tok().isNot(Token::r_square)) {
        // A scalar element.
        if (!shapeKnown) {
          // The first scalar decides at which depth the scalars have to be, and a later one at
          // another depth is refused.
          shapeKnown = true;
          leafDepth = unsigned(counts.size());
          shape.assign(counts.size(), -1);
        } else if (counts.size() != leafDepth) {
          return p.report("tensor literal is invalid; ranks are not consistent between "
                          "elements"),
                 Attribute();
        }
        ++counts.back();
        elements.emplace_back();
        if (parseLiteral(p, elements.back()))
          return Attribute();
      }
      // After an element or an opening bracket of an empty list: `,` or `]`.
      while (p.tok().is(Token::r_square)) {
        const char* closeLoc = p.tok().getLoc();
        p.consumeToken();
        // The closing list sits at this depth, so its element count is the extent of that
        // dimension.
        size_t level = counts.size() - 1;
        int64_t n = counts.back();
        counts.pop_back();
        if (!shapeKnown) {
          // An empty innermost list fixes the shape below it.
          shapeKnown = true;
          // For `[[], []]` the first `]` arrives at level 1 with no scalar seen. The leaf depth
          // becomes 2, the inner extent 0 and the outer extent 2, so the shape is [2, 0].
          leafDepth = unsigned(level + 1);
          shape.assign(level + 1, -1);
          if (n != 0)
            return p.report(closeLoc, "invalid tensor literal"), Attribute();
        }
        if (level < shape.size()) {
          // The first list closed at a depth sets the extent and the others must match it. In
          // `[[1, 2], [3]]` the second inner list has one element against an extent of 2 and is
          // refused.
          if (shape[level] == -1)
            shape[level] = n;
          else if (shape[level] != n)
            return p.report(closeLoc, "tensor literal is invalid; ranks are not consistent "
                                      "between elements"),
                   Attribute();
        }
        if (counts.empty())
          break;
      }
      // An empty stack means the outermost list is closed, which is the only regular way out of
      // the loop.
      if (counts.empty())
        break;
      if (p.parseToken(Token::comma, ","))
        return Attribute();
    }
    for (int64_t& extent : shape)
      if (extent < 0)
        extent = 0;
  } else {
    isSplat = true;
    elements.emplace_back();
    if (parseLiteral(p, elements.back()))
      return Attribute();
  }
  if (p.parseToken(Token::greater, ">"))
    return Attribute();
  // A caller that already knows the type passes it in, and then no `: T` is read after the
  // literal.
  if (!type) {
    if (p.parseToken(Token::colon, ":"))
      return Attribute();
    type = p.parseType();
    if (!type)
      return Attribute();
  }
  auto shaped = dyn_cast<ShapedType>(type);
  if (!shaped || !isa<RankedTensorType, VectorType>(type) || !shaped.hasStaticShape()) {
    p.report(literalLoc, "elements literal type must be a ranked tensor or vector with a "
                         "static shape");
    return Attribute();
  }
  // A splat has no shape of its own and goes with any static shape. Lists must match exactly, so
  // `[[1, 2], [3, 4]]` is refused for `tensor<4xi32>` even though both hold four elements.
  if (!isSplat && ArrayRef<int64_t>(shape) != shaped.getShape()) {
    auto diag = p.emitError(literalLoc, "inferred shape of elements literal ([");
    for (size_t i = 0; i < shape.size(); ++i)
      diag << (i ? ", " : "") << shape[i];
    diag << "]) does not match type ([";
    ArrayRef<int64_t> typeShape = shaped.getShape();
    for (size_t i = 0; i < typeShape.size(); ++i)
      diag << (i ? ", " : "") << typeShape[i];
    diag << "])";
    return Attribute();
  }
  Type elementType = shaped.getElementType();
  if (!isa<IntegerType, IndexType, FloatType, ComplexType>(elementType)) {
    p.report(literalLoc, "invalid element type for dense elements: ") << elementType;
    return Attribute();
  }
  // The literals could not be converted while they were read, because the type follows them. They
  // are in source order, so the last dimension varies fastest.
  SmallVector<Attribute> values;
  values.reserve(elements.size());
  for (const Literal& lit : elements) {
    Attribute value = buildElementAttr(p, elementType, lit);
    if (!value)
      return Attribute();
    values.push_back(value);
  }
  // A splat holds exactly one literal, so front() exists and stands for all the elements. A list
  // may be empty here, when one of its extents is 0.
  DenseElementsAttr result = isSplat ? DenseElementsAttr::get(shaped, values.front())
                                     : DenseElementsAttr::get(shaped, values);
  if (!result)
    p.report(literalLoc, "invalid dense elements literal");
  return result;
}

/// Builds `array<T: ...>` of C++ element type E.
template <typename E>
static Attribute buildDenseArray(ParserImpl& p, Type elementType, ArrayRef<Literal> lits) {
  // The element type and E must agree, because the casts below rely on the kind of attribute that
  // buildElementAttr returns. parseDenseArray picks the matching pairs.
  SmallVector<E> values;
  values.reserve(lits.size());
  for (const Literal& lit : lits) {
    // The range check takes place here at the width of the element type, so the later conversion
    // to E drops no bits. A signless i8 literal `255` passes and is stored as the int8_t value -1.
    Attribute attr = buildElementAttr(p, elementType, lit);
    if (!attr)
      return Attribute();
    if constexpr (std::is_floating_point_v<E>)
      values.push_back(E(cast<FloatAttr>(attr).getValueAsDouble()));
    else if constexpr (std::is_same_v<E, bool>)
      values.push_back(cast<IntegerAttr>(attr).getValue().getZExtValue() != 0);
    else
      values.push_back(E(cast<IntegerAttr>(attr).getValue().getSExtValue()));
  }
  return detail::DenseArrayAttrImpl<E>::get(p.getContext(), values);
}

/// `array<T>` / `array<T: v, ...>` after the keyword.
static Attribute parseDenseArray(ParserImpl& p) {
  if (p.parseToken(Token::less, "<"))
    return Attribute();
  // Remembered because an unsupported element type is reported only after the whole list has been
  // read.
  const char* typeLoc = p.tok().getLoc();
  Type elementType = p.parseType();
  if (!elementType)
    return Attribute();
  std::vector<Literal> lits;
  // Without a colon the array is empty, as in `array<i32>`. After a colon at least one literal is
  // required.
  if (p.consumeIf(Token::colon)) {
    do {
      lits.emplace_back();
      if (parseLiteral(p, lits.back()))
        return Attribute();
    } while (p.consumeIf(Token::comma));
  }
  if (p.parseToken(Token::greater, ">"))
    return Attribute();
  // Only signless integers of the listed widths have an array form. Signed and unsigned types, and
  // widths such as 4, reach the error at the end.
  if (auto intType = dyn_cast<IntegerType>(elementType); intType && intType.isSignless()) {
    switch (intType.getWidth()) {
    case 1:
      return buildDenseArray<bool>(p, elementType, lits);
    case 8:
      return buildDenseArray<int8_t>(p, elementType, lits);
    case 16:
      return buildDenseArray<int16_t>(p, elementType, lits);
    case 32:
      return buildDenseArray<int32_t>(p, elementType, lits);
    case 64:
      return buildDenseArray<int64_t>(p, elementType, lits);
    default:
      break;
    }
  }
  if (isa<Float32Type>(elementType))
    return buildDenseArray<float>(p, elementType, lits);
  if (isa<Float64Type>(elementType))
    return buildDenseArray<double>(p, elementType, lits);
  p.report(typeLoc, "invalid element type for a dense array: ") << elementType;
  return Attribute();
}

/// An integer or `?` (dynamic).
static ParseResult parseStaticOrDynamic(ParserImpl& p, int64_t& value) {
  if (p.consumeIf(Token::question)) {
    value = ShapedType::kDynamic;
    return success();
  }
  bool negative = false;
  uint64_t magnitude = 0;
  OptionalParseResult parsed = p.parseOptionalIntegerMagnitude(negative, magnitude);
  if (!parsed.has_value())
    return p.report("expected integer or '?'");
  if (failed(*parsed))
    return failure();
  // The limit is 2^63 - 1 for a positive value and one more for a negative one, which lets the
  // smallest 64-bit value through.
  if (magnitude > uint64_t(INT64_MAX) + (negative ? 1 : 0))
    return p.report("integer value too large");
  // Subtracting in unsigned arithmetic avoids signed overflow. For a magnitude of 2^63 it yields
  // the same bit pattern, which reads as the smallest signed value.
  value = negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
  return success();
}

/// `strided<[s, ...]>` or `strided<[s, ...], offset: o>` after the keyword.
static Attribute parseStridedLayout(ParserImpl& p) {
  if (p.parseToken(Token::less, "<") || p.parseToken(Token::l_square, "["))
    return Attribute();
  SmallVector<int64_t, 4> strides;
  // An empty list `[]` is valid and leaves the strides empty.
  if (!p.consumeIf(Token::r_square)) {
    do {
      int64_t stride;
      if (parseStaticOrDynamic(p, stride))
        return Attribute();
      strides.push_back(stride);
    } while (p.consumeIf(Token::comma));
    if (p.parseToken(Token::r_square, "]"))
      return Attribute();
  }
  // An offset that is not written counts as 0, so `strided<[1]>` gives the same result as
  // `strided<[1], offset: 0>`.
  int64_t offset = 0;
  if (p.consumeIf(Token::comma)) {
    if (!p.tok().isKeyword("offset"))
      return p.report("expected 'offset'"), Attribute();
    p.consumeToken();
    if (p.parseToken(Token::colon, ":") || parseStaticOrDynamic(p, offset))
      return Attribute();
  }
  if (p.parseToken(Token::greater, ">"))
    return Attribute();
  return StridedLayoutAttr::get(p.getContext(), offset, strides);
}

Attribute ParserImpl::parseAttribute(Type type) {
  // Arrays, dictionaries and fused locations come back to this method for the values inside them,
  // so the guard turns overly deep input into an error and protects the stack.
  DepthGuard guard(*this);
  if (guard.check())
    return Attribute();
  const char* loc = curToken.getLoc();
  switch (curToken.getKind()) {
  case Token::l_square: {
    consumeToken();
    SmallVector<Attribute, 4> elements;
    if (!consumeIf(Token::r_square)) {
      do {
        // Elements are parsed without an expected type, so numbers in a list carry their own `: T`
        // or take the default.
        Attribute element = parseAttribute();
        if (!element)
          return Attribute();
        elements.push_back(element);
      } while (consumeIf(Token::comma));
      if (parseToken(Token::r_square, "]"))
        return Attribute();
    }
    return ArrayAttr::get(context, elements);
  }
  case Token::l_brace: {
    NamedAttrList attrs;
    if (parseAttributeDict(attrs))
      return Attribute();
    return attrs.getDictionary(context);
  }
  case Token::string: {
    // Copied out first, because consuming the token replaces curToken.
    std::string value = curToken.getStringValue();
    consumeToken();
    return StringAttr::get(context, StringRef(value));
  }
  case Token::at_identifier: {
    std::string name = curToken.getSymbolReference();
    consumeToken();
    return FlatSymbolRefAttr::get(context, StringRef(name));
  }
  case Token::integer:
  case Token::floatliteral:
  case Token::minus: {
    Literal lit;
    if (parseLiteral(*this, lit))
      return Attribute();
    // The type is settled in order: the one the caller expects, then a written `: T`, then a
    // default of f64 for `1.0` and signless i64 for `42`. When the caller gives a type, a
    // following colon is left unread.
    if (!type) {
      if (consumeIf(Token::colon)) {
        type = parseType();
        if (!type)
          return Attribute();
      } else if (lit.kind == Literal::Float) {
        type = Float64Type::get(context);
      } else {
        type = IntegerType::get(context, 64);
      }
    }
    if (lit.kind == Literal::Float && !isa<FloatType>(type)) {
      report(loc, "floating point value not valid for specified type");
      return Attribute();
    }
    return buildElementAttr(*this, type, lit);
  }
  case Token::hash_identifier: {
    StringRef spelling = curToken.getSpelling().drop_front();
    // Aliases are looked up before dialects, so an alias wins over a dialect attribute with the
    // same spelling. Only names not found here go on to the dialect.
    auto alias = attributeAliases.find(spelling.str());
    if (alias != attributeAliases.end()) {
      consumeToken();
      return alias->second;
    }
    StringRef body;
    Dialect* dialect = enterDialectSymbol(spelling, body);
    if (!dialect)
      return Attribute();
    // The dialect parser reports from the start of the symbol and works on the body that
    // enterDialectSymbol filled in.
    DialectAsmParser dialectParser(*this, SMLoc::getFromPointer(loc), body);
    return dialect->parseAttribute(dialectParser, type);
  }
  case Token::bare_identifier: {
    StringRef keyword = curToken.getSpelling();
    if (keyword == "true" || keyword == "false") {
      consumeToken();
      return BoolAttr::get(context, keyword == "true");
    }
    if (keyword == "unit") {
      consumeToken();
      return UnitAttr::get(context);
    }
    if (keyword == "affine_map") {
      consumeToken();
      AffineMap map;
      if (parseToken(Token::less, "<") || parseAffineMapBody(map) ||
          parseToken(Token::greater, ">"))
        return Attribute();
      return AffineMapAttr::get(map);
    }
    if (keyword == "dense") {
      consumeToken();
      // The expected type is handed on, so that `: T` may be missing where the caller already
      // knows it.
      return parseDenseElements(*this, type);
    }
    if (keyword == "array") {
      consumeToken();
      return parseDenseArray(*this);
    }
    if (keyword == "strided") {
      consumeToken();
      return parseStridedLayout(*this);
    }
    // The keyword is left in place here, unlike in the branches above, because parseLocation
    // checks for `loc` and consumes it itself.
    if (keyword == "loc") {
      Location location;
      if (parseLocation(location))
        return Attribute();
      return location;
    }
    // Any other bare word may still be the name of a type, such as `i32`, so it goes on to the
    // type check below.
    break;
  }
  default:
    break;
  }
  // Anything else must be a type.
  if (curToken.is(Token::l_paren) || atTypeStart()) {
    Type value = parseType();
    if (!value)
      return Attribute();
    return TypeAttr::get(value);
  }
  report("expected attribute value");
  return Attribute();
}

ParseResult ParserImpl::parseAttributeDict(NamedAttrList& attrs) {
  if (parseToken(Token::l_brace, "{"))
    return failure();
  // When parseAttribute leads here it already holds a guard of its own, so a dictionary nested as
  // a value takes two guards.
  DepthGuard guard(*this);
  if (guard.check())
    return failure();
  if (consumeIf(Token::r_brace))
    return success();
  // Keys seen in this dictionary: a hash set keeps the duplicate check linear.
  quarn::StringMap<char> seen;
  do {
    const char* keyLoc = curToken.getLoc();
    // An owned copy, since the key is still needed after its token has been consumed.
    std::string key;
    if (curToken.is(Token::bare_identifier)) {
      key = curToken.getSpelling().str();
    } else if (curToken.is(Token::string)) {
      key = curToken.getStringValue();
      if (key.empty())
        return emitError("expected valid attribute name");
    } else {
      return emitError("expected attribute name");
    }
    consumeToken();
    // The check comes before the value is read, so a repeated key is reported at its own position
    // and its value is not parsed.
    if (!seen.try_emplace(StringRef(key), 0).second)
      return emitError(keyLoc, "duplicate key '" + key + "' in dictionary attribute");
    Attribute value;
    if (consumeIf(Token::equal)) {
      value = parseAttribute();
      if (!value)
        return failure();
    } else {
      // A key without `=` is a flag. In `{a, b = 1}` the entry `a` gets the unit attribute.
      value = UnitAttr::get(context);
    }
    // Entries are added as they are read, so after a failure the caller's list still holds the
    // ones before it.
    attrs.append(StringRef(key), value);
  } while (consumeIf(Token::comma));
  return parseToken(Token::r_brace, "}");
}

ParseResult ParserImpl::parseAttributeAliasDef() {
  // The current token must already be the `#name`, since its first character is dropped without a
  // check.
  const char* loc = curToken.getLoc();
  std::string name = curToken.getSpelling().drop_front().str();
  consumeToken();
  if (attributeAliases.count(name))
    return emitError(loc, "redefinition of attribute alias id '" + name + "'");
  if (parseToken(Token::equal, "="))
    return failure();
  Attribute attr = parseAttribute();
  if (!attr)
    return failure();
  // The name is entered only after its value has been parsed, so an alias cannot refer to itself.
  // A failed definition leaves the table unchanged.
  attributeAliases.emplace(std::move(name), attr);
  return success();
}

//===----------------------------------------------------------------------===//
// Affine maps
//===----------------------------------------------------------------------===//

namespace {
/// Precedence-climbing reader of affine expressions over named dims and
/// symbols.
class AffineParser {
public:
  AffineParser(ParserImpl& p) : p(p) {}

  ParseResult parseMap(AffineMap& map) {
    // The dimension list is required, the symbol list is optional, and both come before the
    // results. This order lets an expression look up each name as it meets it, as in `(d0, d1)[s0]
    // -> (d0 + s0, d1)`.
    if (parseIdList(/*isSymbol=*/false, Token::l_paren, Token::r_paren, ")"))
      return failure();
    if (p.tok().is(Token::l_square) &&
        parseIdList(/*isSymbol=*/true, Token::l_square, Token::r_square, "]"))
      return failure();
    if (p.parseToken(Token::arrow, "->") || p.parseToken(Token::l_paren, "("))
      return failure();
    SmallVector<AffineExpr, 4> results;
    if (!p.consumeIf(Token::r_paren)) {
      do {
        AffineExpr expr = parseExpr();
        if (!expr)
          return failure();
        results.push_back(expr);
      } while (p.consumeIf(Token::comma));
      if (p.parseToken(Token::r_paren, ")"))
        return failure();
    }
    map = AffineMap::get(numDims, numSymbols, results, p.getContext());
    return success();
  }

private:
  ParseResult parseIdList(bool isSymbol, Token::Kind open, Token::Kind close, StringRef closeText) {
    if (p.parseToken(open, open == Token::l_paren ? "(" : "["))
      return failure();
    if (p.consumeIf(close))
      return success();
    // Dimensions and symbols are numbered separately from 0 in the order written. In `(a, b)[c]`
    // the names become dimension 0, dimension 1 and symbol 0.
    unsigned& count = isSymbol ? numSymbols : numDims;
    do {
      if (p.tok().isNot(Token::bare_identifier))
        return p.report("expected a dimension or symbol identifier");
      StringRef name = p.tok().getSpelling();
      AffineExpr expr = isSymbol ? getAffineSymbolExpr(count, p.getContext())
                                 : getAffineDimExpr(count, p.getContext());
      // Both lists share this table, so `(x)[x]` is refused just like `(x, x)`. The token is
      // consumed afterwards, which keeps the error on the repeated name.
      if (!names.try_emplace(name, expr).second)
        return p.report("redefinition of identifier '" + name + "'");
      ++count;
      p.consumeToken();
    } while (p.consumeIf(Token::comma));
    return p.parseToken(close, closeText);
  }

  /// Null results of the operators past this point mean the tree got too deep.
  AffineExpr reportIfTooDeep(AffineExpr expr, const char* loc) {
    // Callers check their operands for null first, so a null that arrives here comes from the
    // operator itself and has not been reported yet.
    if (!expr)
      p.report(loc, "affine expression is nested too deeply");
    return expr;
  }

  AffineExpr parseExpr() {
    AffineExpr lhs = parseTerm();
    if (!lhs)
      return AffineExpr();
    // The running result becomes the left operand of the next operator, so `a - b - c` is read as
    // `(a - b) - c`. Products are already complete inside each term.
    while (p.tok().is(Token::plus) || p.tok().is(Token::minus)) {
      const char* opLoc = p.tok().getLoc();
      bool minus = p.tok().is(Token::minus);
      p.consumeToken();
      AffineExpr rhs = parseTerm();
      if (!rhs)
        return AffineExpr();
      lhs = reportIfTooDeep(minus ? lhs - rhs : lhs + rhs, opLoc);
      if (!lhs)
        return AffineExpr();
    }
    return lhs;
  }

  AffineExpr parseTerm() {
    AffineExpr lhs = parseUnary();
    if (!lhs)
      return AffineExpr();
    while (true) {
      const char* opLoc = p.tok().getLoc();
      // These operators share one precedence level and group from the left, so `d0 * 4 mod 3`
      // means `(d0 * 4) mod 3`.
      enum { None, Mul, FloorDiv, CeilDiv, Mod } op = None;
      if (p.tok().is(Token::star))
        op = Mul;
      else if (p.tok().isKeyword("floordiv"))
        op = FloorDiv;
      else if (p.tok().isKeyword("ceildiv"))
        op = CeilDiv;
      else if (p.tok().isKeyword("mod"))
        op = Mod;
      if (op == None)
        return lhs;
      p.consumeToken();
      AffineExpr rhs = parseUnary();
      if (!rhs)
        return AffineExpr();
      if (op == Mul) {
        // One side free of dimensions is enough, on the left or on the right. `2 * d0` and `d0 *
        // s0` pass, while `d0 * d1` is refused.
        if (!lhs.isSymbolicOrConstant() && !rhs.isSymbolicOrConstant()) {
          p.report(opLoc, "non-affine expression: at least one of the multiply operands "
                          "has to be either a constant or symbolic");
          return AffineExpr();
        }
        lhs = reportIfTooDeep(lhs * rhs, opLoc);
        if (!lhs)
          return AffineExpr();
        continue;
      }
      // Division and remainder are stricter than multiplication, because only the right side may
      // serve as the divisor. `d0 floordiv s0` passes and `s0 floordiv d0` is refused.
      if (!rhs.isSymbolicOrConstant()) {
        const char* name = op == FloorDiv ? "floordiv" : op == CeilDiv ? "ceildiv" : "mod";
        p.report(opLoc, Twine("non-affine expression: right operand of ") + name +
                            " has to be either a constant or symbolic");
        return AffineExpr();
      }
      lhs = reportIfTooDeep(op == FloorDiv  ? lhs.floorDiv(rhs)
                            : op == CeilDiv ? lhs.ceilDiv(rhs)
                                            : lhs % rhs,
                            opLoc);
      if (!lhs)
        return AffineExpr();
    }
  }

  AffineExpr parseUnary() {
    // Parentheses and unary minus nest by their own budget: the printer
    // brackets every left operand of *, mod, floordiv and ceildiv, so a
    // valid tree prints as deep as it is; `- - 5` builds no deeper tree.
    if (nesting >= kMaxAffineExprDepth) {
      p.report("affine expression is nested too deeply");
      return AffineExpr();
    }
    ++nesting;
    // The body has many early returns. Calling it between the increment and the decrement restores
    // the count on all of them.
    AffineExpr result = parseUnaryBody();
    --nesting;
    return result;
  }

  AffineExpr parseUnaryBody() {
    if (p.tok().is(Token::minus)) {
      const char* minusLoc = p.tok().getLoc();
      p.consumeToken();
      // A minus directly before an integer is folded into the constant. That is the only way to
      // write -2^63, because its magnitude is too large for the positive branch further down.
      if (p.tok().is(Token::integer)) {
        std::optional<uint64_t> v = p.tok().getUInt64IntegerValue();
        if (!v || *v > uint64_t(INT64_MAX) + 1) {
          p.report("constant too large for affine expression");
          return AffineExpr();
        }
        p.consumeToken();
        return getAffineConstantExpr(int64_t(uint64_t(0) - *v), p.getContext());
      }
      AffineExpr operand = parseUnary();
      if (!operand)
        return AffineExpr();
      // A minus before anything other than a plain integer, such as `-d0` or `-(d0 + 1)`, becomes
      // an operator on the parsed operand and so can exceed the depth limit.
      return reportIfTooDeep(-operand, minusLoc);
    }
    if (p.tok().is(Token::l_paren)) {
      p.consumeToken();
      // The call leads back through parseTerm to parseUnary, so each pair of parentheses uses up
      // one level of the nesting budget.
      AffineExpr inner = parseExpr();
      if (!inner || p.parseToken(Token::r_paren, ")"))
        return AffineExpr();
      return inner;
    }
    if (p.tok().is(Token::integer)) {
      std::optional<uint64_t> v = p.tok().getUInt64IntegerValue();
      if (!v || *v > uint64_t(INT64_MAX)) {
        p.report("constant too large for affine expression");
        return AffineExpr();
      }
      p.consumeToken();
      return getAffineConstantExpr(int64_t(*v), p.getContext());
    }
    if (p.tok().is(Token::bare_identifier)) {
      StringRef name = p.tok().getSpelling();
      // Only names declared in the two lists of this map are known, so there is no fallback for
      // others.
      if (auto known = names.find(name); known != names.end()) {
        p.consumeToken();
        return known->second;
      }
      p.report("use of undeclared identifier '" + name + "'");
      return AffineExpr();
    }
    p.report("expected affine expression");
    return AffineExpr();
  }

  ParserImpl& p;
  // Dims and symbols by name: one table, so a duplicate check costs O(1).
  // The names view the source, which outlives the parse.
  struct NameHash {
    size_t operator()(StringRef name) const { return size_t(quarn::hash_value(name)); }
  };
  std::unordered_map<StringRef, AffineExpr, NameHash> names;
  // Each counter is also the position that the next declared name receives.
  unsigned numDims = 0, numSymbols = 0;
  // Number of parseUnary calls currently open, not the depth of the tree built so far.
  unsigned nesting = 0;
};
} // namespace

ParseResult ParserImpl::parseAffineMapBody(AffineMap& map) {
  // A new parser for each map means that names and counters do not carry over from one map to the
  // next. The enclosing angle brackets are read by the caller.
  AffineParser parser(*this);
  return parser.parseMap(map);
}

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

ParseResult ParserImpl::parseLocation(Location& loc) {
  if (!curToken.isKeyword("loc"))
    return emitError("expected 'loc'");
  consumeToken();
  // The body is a method of its own because nested locations are written without a `loc(...)`
  // around them.
  if (parseToken(Token::l_paren, "(") || parseLocationBody(loc))
    return failure();
  return parseToken(Token::r_paren, ")");
}

ParseResult ParserImpl::parseLocationBody(Location& loc) {
  DepthGuard guard(*this);
  if (guard.check())
    return failure();
  if (curToken.isKeyword("unknown")) {
    consumeToken();
    loc = UnknownLoc::get(context);
    return success();
  }
  if (curToken.is(Token::hash_identifier)) {
    const char* aliasLoc = curToken.getLoc();
    Attribute attr = parseAttribute();
    if (!attr)
      return failure();
    // A `#` name can stand for any kind of attribute, so the result has to be checked before it is
    // used as a location.
    if (!isa<LocationAttr>(attr))
      return emitError(aliasLoc, "expected location, but found ") << attr;
    loc = Location(attr);
    return success();
  }
  if (curToken.isKeyword("fused")) {
    consumeToken();
    // Stays null when no `<...>` follows `fused`, and is passed on like that.
    Attribute metadata;
    if (consumeIf(Token::less)) {
      metadata = parseAttribute();
      if (!metadata || parseToken(Token::greater, ">"))
        return failure();
    }
    if (parseToken(Token::l_square, "["))
      return failure();
    SmallVector<Location, 4> locations;
    if (!consumeIf(Token::r_square)) {
      do {
        Location inner;
        if (parseLocationBody(inner))
          return failure();
        locations.push_back(inner);
      } while (consumeIf(Token::comma));
      if (parseToken(Token::r_square, "]"))
        return failure();
    }
    loc = FusedLoc::get(context, locations, metadata);
    return success();
  }
  if (curToken.is(Token::string)) {
    // A string starts one of three forms: `"f":3:7` is a file position, `"n"(...)` is a name
    // around a child location, and `"n"` alone is just a name. The token after the string decides
    // which.
    std::string text = curToken.getStringValue();
    consumeToken();
    if (consumeIf(Token::colon)) {
      bool negative = false;
      uint64_t line = 0, column = 0;
      OptionalParseResult parsed = parseOptionalIntegerMagnitude(negative, line);
      // A failed parse has already been reported, so it is passed on without a second message. A
      // missing, negative or more than 32-bit number has not been, and gets the error here.
      if (!parsed.has_value() || failed(*parsed) || negative || line > UINT32_MAX)
        return parsed.has_value() && failed(*parsed)
                   ? failure()
                   : ParseResult(emitError("expected line number"));
      if (parseToken(Token::colon, ":"))
        return failure();
      // The call resets `negative` itself, so the same variable can serve for line and column.
      parsed = parseOptionalIntegerMagnitude(negative, column);
      if (!parsed.has_value() || failed(*parsed) || negative || column > UINT32_MAX)
        return parsed.has_value() && failed(*parsed)
                   ? failure()
                   : ParseResult(emitError("expected column number"));
      loc = FileLineColLoc::get(context, StringRef(text), unsigned(line), unsigned(column));
      return success();
    }
    StringAttr name = StringAttr::get(context, StringRef(text));
    if (consumeIf(Token::l_paren)) {
      Location child;
      // The child may be any location form, including another name, and the guard at the top
      // bounds how deep such a chain can go.
      if (parseLocationBody(child) || parseToken(Token::r_paren, ")"))
        return failure();
      loc = NameLoc::get(name, child);
      return success();
    }
    loc = NameLoc::get(name);
    return success();
  }
  return emitError("expected location instance");
}
