//===- NumraAttributes.cpp - Fast-math flags ----------------------------------===//
//
// The fast-math flag table drives printing, parsing and the keyword
// conversions; the attribute is uniqued by its bit set.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraAttributes.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/ir/StorageUniquer.h"

using namespace tavrel;
using namespace tavrel::numra;

namespace {
// Maps fast-math flag sets to text and back, and holds the uniqued attribute that carries them.
// Printing walks kFlagKeywords and joins the names found in the set; parsing looks up one keyword
// at a time and ORs the results. Both directions handle `none` and `fast` apart from the table, so
// a flag added to the table reaches the printer and the parser together.
struct FlagKeyword {
  StringRef keyword;
  FastMathFlags flag;
};
/// The single flags in printing order.
constexpr FlagKeyword kFlagKeywords[] = {
    {"reassoc", FastMathFlags::reassoc}, {"nnan", FastMathFlags::nnan},
    {"ninf", FastMathFlags::ninf},       {"nsz", FastMathFlags::nsz},
    {"arcp", FastMathFlags::arcp},       {"contract", FastMathFlags::contract},
    {"afn", FastMathFlags::afn},
};
} // namespace

// Table order decides the output, so a set parsed from `<nsz,nnan>` prints as `nnan,nsz`.
std::string numra::stringifyFastMathFlags(FastMathFlags flags) {
  if (flags == FastMathFlags::none)
    return "none";
  // Tested before the table walk, which would otherwise spell the set out flag by flag.
  if (flags == FastMathFlags::fast)
    return "fast";
  std::string text;
  for (const FlagKeyword& entry : kFlagKeywords) {
    if (!bitEnumContainsAll(flags, entry.flag))
      continue;
    if (!text.empty())
      text += ",";
    // Built from pointer and length, so the keyword needs no terminating zero.
    text += std::string(entry.keyword.data(), entry.keyword.size());
  }
  return text;
}

// An unknown keyword gives nullopt, which stays distinct from the valid answer `none`; parseBody
// turns it into an error.
std::optional<FastMathFlags> numra::symbolizeFastMathFlag(StringRef keyword) {
  if (keyword == "none")
    return FastMathFlags::none;
  if (keyword == "fast")
    return FastMathFlags::fast;
  for (const FlagKeyword& entry : kFlagKeywords)
    if (entry.keyword == keyword)
      return entry.flag;
  return std::nullopt;
}

namespace tavrel::numra::detail {
// The flag bits are the whole key: equal sets in one context share one storage object.
struct FastMathFlagsAttrStorage : public tavrel::detail::AttributeStorage {
  using KeyTy = uint32_t;
  explicit FastMathFlagsAttrStorage(uint32_t bits) : bits(bits) {}
  bool operator==(const KeyTy& key) const { return bits == key; }
  static FastMathFlagsAttrStorage* construct(StorageAllocator& allocator, const KeyTy& key) {
    return new (allocator.allocate<FastMathFlagsAttrStorage>()) FastMathFlagsAttrStorage(key);
  }
  uint32_t bits;
};
} // namespace tavrel::numra::detail

FastMathFlagsAttr FastMathFlagsAttr::get(TavrelContext* ctx, FastMathFlags flags) {
  return Base::get(ctx, uint32_t(flags));
}

FastMathFlags FastMathFlagsAttr::getValue() const {
  return FastMathFlags(getImpl()->bits);
}

FastMathFlagsAttr FastMathFlagsAttr::parseBody(AsmParser& parser) {
  FastMathFlags flags = FastMathFlags::none;
  ParseResult result =
      parser.parseCommaSeparatedList(AsmParser::Delimiter::LessGreater, [&]() -> ParseResult {
        SMLoc loc = parser.getCurrentLocation();
        StringRef keyword;
        if (parser.parseKeyword(&keyword))
          return failure();
        std::optional<FastMathFlags> flag = symbolizeFastMathFlag(keyword);
        if (!flag)
          return parser.emitError(loc, "unknown fast-math flag '") << keyword << "'";
        // ORing makes order and repetition irrelevant: `<nnan,nnan>` equals `<nnan>`, and `none`
        // beside other flags adds nothing.
        flags = flags | *flag;
        return success();
      });
  // The null attribute is the failure signal that callers test.
  if (failed(result))
    return FastMathFlagsAttr();
  return FastMathFlagsAttr::get(parser.getContext(), flags);
}

void FastMathFlagsAttr::printBody(raw_ostream& os) const {
  os << "<" << StringRef(stringifyFastMathFlags(getValue())) << ">";
}
