//===- FormatVariadic.cpp - Positional formatting -------------------------===//
//
// The replacement scanner shared by every formatv instantiation. A field is
// `{N}` (spaces around N allowed); one with options is a fatal stop.
//
//===----------------------------------------------------------------------===//

#include "quarn/FormatVariadic.h"

#include "quarn/ErrorHandling.h"
#include "quarn/Twine.h"

namespace quarn {

void formatv_object_base::print(raw_ostream& os) const {
  StringRef rest = format;
  while (!rest.empty()) {
    size_t brace = rest.find('{');
    os << rest.substr(0, brace);
    if (brace == StringRef::npos)
      return;
    rest = rest.drop_front(brace);
    if (rest.starts_with("{{")) {
      os << '{';
      rest = rest.drop_front(2);
      continue;
    }
    size_t close = rest.find('}');
    if (close == StringRef::npos) {
      os << rest;
      return;
    }
    StringRef field = rest.slice(1, close);
    StringRef fieldText = field.trim();
    size_t optionsAt = fieldText.find_first_of(",:");
    StringRef indexText = fieldText.substr(0, optionsAt).trim();
    size_t index;
    bool validIndex = !indexText.getAsInteger(10, index);
    // Alignment, width and style options are not implemented: refusing
    // them beats printing something other than what the caller asked for.
    if (validIndex && optionsAt != StringRef::npos)
      report_fatal_error("formatv: unsupported format option '" + rest.substr(0, close + 1) +
                         "' in \"" + format + "\"");
    if (!validIndex || !printArgument(os, index))
      os << rest.substr(0, close + 1);
    rest = rest.drop_front(close + 1);
  }
}

} // namespace quarn
