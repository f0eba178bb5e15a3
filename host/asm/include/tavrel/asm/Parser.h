//===- Parser.h - Entry points of the text parser ---------------*- C++ -*-===//
//
// Parsing whole sources and single attributes or types from strings. A source
// holds one top-level op (`module { ... }`); a source whose top level is a
// list of ops gets an implicit `builtin.module` around them. Attribute and
// type alias definitions (`#map = ...`, `!t = ...`) may stand before the ops.
// Errors are reported as diagnostics on the context (one per error, at its
// line and column) and the entry points answer null.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_PARSER_H
#define TAVREL_ASM_PARSER_H

#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {
class AffineMap;
class Block;
class Operation;
class TavrelContext;

/// How to parse: the context, whether to verify what was parsed, and an
/// optional code-completion point (a byte offset into the source).
class ParserConfig {
public:
  explicit ParserConfig(TavrelContext* context, bool verifyAfterParse = true)
      : context(context), verifyAfterParse(verifyAfterParse) {}

  TavrelContext* getContext() const { return context; }
  bool shouldVerifyAfterParse() const { return verifyAfterParse; }
  void setVerifyAfterParse(bool verify) { verifyAfterParse = verify; }

  /// At this offset an optional keyword reads as empty and the hooks offer
  /// their tokens through `codeCompleteExpectedTokens`.
  void setCodeCompletionOffset(size_t offset) { completionOffset = offset; }
  std::optional<size_t> getCodeCompletionOffset() const { return completionOffset; }
  /// The tokens offered at the completion point, in order.
  const std::vector<std::string>& getCompletionTokens() const { return completionTokens; }
  void addCompletionToken(StringRef token) { completionTokens.push_back(token.str()); }

private:
  TavrelContext* context;
  bool verifyAfterParse;
  std::optional<size_t> completionOffset;
  std::vector<std::string> completionTokens;
};

/// Where a source comes from: its name in locations and the line number of
/// its first line (chunks of a split file keep the whole file's numbers).
struct SourceInfo {
  std::string fileName;
  unsigned firstLine = 1;
};

/// The top-level op of `source` (a `builtin.module`, implicit when the text
/// holds bare ops), or null after reporting errors.
OwningOpRef<Operation*> parseSourceString(StringRef source, ParserConfig& config,
                                          const SourceInfo& info = {});
/// Parses the ops of `source` into the end of `block` (no implicit module,
/// no verification).
LogicalResult parseSourceStringInto(StringRef source, Block* block, ParserConfig& config,
                                    const SourceInfo& info = {});

/// One attribute from `text` (the whole text must be consumed); `type` is
/// the expected type of a bare literal. Null after reporting an error.
Attribute parseAttribute(StringRef text, TavrelContext* context, Type type = {});
/// The same, reporting how many bytes were read instead of requiring the
/// whole text.
Attribute parseAttribute(StringRef text, TavrelContext* context, Type type, size_t& numRead);
/// One type from `text`; null after reporting an error.
Type parseType(StringRef text, TavrelContext* context);
Type parseType(StringRef text, TavrelContext* context, size_t& numRead);
/// An affine map from `affine_map<...>` text or a bare `(d0) -> (d0)`.
AffineMap parseAffineMap(StringRef text, TavrelContext* context);

} // namespace tavrel

#endif // TAVREL_ASM_PARSER_H
