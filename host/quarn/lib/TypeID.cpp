//===- TypeID.cpp - The process-wide registry of type identities ----------===//
//
// One interned entry per type spelling. The registry lives in this library,
// which is linked once into the process, so every module that asks for the
// same spelling gets the same address.
//
//===----------------------------------------------------------------------===//

#include "quarn/TypeID.h"

#include <mutex>
#include <set>
#include <string>

namespace tavrel {
namespace detail {

const void* internTypeIdName(quarn::StringRef spelling) {
  // Node-based: element addresses never move. Leaked on purpose so late
  // static destructors can still compare identities.
  static std::mutex* registryMutex = new std::mutex;
  static std::set<std::string, std::less<>>* registry = new std::set<std::string, std::less<>>;
  std::lock_guard<std::mutex> lock(*registryMutex);
  auto it = registry->find(std::string_view(spelling));
  if (it == registry->end())
    it = registry->emplace(spelling.str()).first;
  return &*it;
}

bool isModuleLocalTypeSpelling(quarn::StringRef spelling) {
  // GCC: "{anonymous}", "<lambda", "()::" for a local class; clang:
  // "(anonymous namespace)", "(lambda at", "(unnamed".
  static constexpr quarn::StringRef kMarkers[] = {"{anonymous}", "(anonymous", "<lambda", "(lambda",
                                                  "(unnamed",    "<unnamed",   ")::"};
  // Asked once per type at start-up, over long spellings: one pass that
  // tests the markers only where a character could begin one, instead of a
  // search of the whole spelling per marker.
  for (size_t i = 0, size = spelling.size(); i < size; ++i) {
    char c = spelling[i];
    if (c != '{' && c != '(' && c != '<' && c != ')')
      continue;
    quarn::StringRef rest = spelling.drop_front(i);
    for (quarn::StringRef marker : kMarkers)
      if (marker[0] == c && rest.starts_with(marker))
        return true;
  }
  return false;
}

} // namespace detail
} // namespace tavrel
