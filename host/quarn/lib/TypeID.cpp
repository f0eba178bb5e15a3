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
  return spelling.contains("{anonymous}") || spelling.contains("(anonymous") ||
         spelling.contains("<lambda") || spelling.contains("(lambda") ||
         spelling.contains("(unnamed") || spelling.contains("<unnamed") || spelling.contains(")::");
}

} // namespace detail
} // namespace tavrel
