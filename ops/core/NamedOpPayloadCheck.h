//===- NamedOpPayloadCheck.h - The payload a named op must carry -*- C++ -*-===//
//
// A named op whose custom form does not print its payload (every op in the
// dialect's region-builder table) must carry exactly the payload its region
// builder builds for its operand types and attributes: otherwise a text
// round trip, which rebuilds the payload from the name, would change what
// the op computes. The expected payloads are built once per distinct
// (op, operand types, attributes) and kept in the dialect, next to the
// templates the parser copies payloads from.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
#define TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H

#include "ops/core/PayloadTemplate.h"

#include "tavrel/ir/Region.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tavrel {
namespace brivel {
namespace detail {

/// Expected payloads by key: the op name, its attributes as (name, value)
/// pairs and the operand types, all uniqued, so the key is a list of
/// pointers.
class NamedPayloadCache {
public:
  using Key = std::vector<const void*>;
  /// Lookups take the key as a view, so that callers build it on the stack.
  using KeyRef = ArrayRef<const void*>;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(KeyRef key) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(KeyRef lhs, KeyRef rhs) const {
      return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin());
    }
  };

  /// The payload region cached under `key`, or null.
  Region* lookup(KeyRef key);
  /// Keeps `region` under `key` and answers it.
  Region* insert(KeyRef key, std::unique_ptr<Region> region);

  /// The parser's template under `key` through `found`; null when the key
  /// was met but its payload cannot be copied.
  const PayloadTemplate* lookupTemplate(KeyRef key, bool& found);
  /// Keeps `payload` (or null: build each time) under `key` unless an
  /// entry is already there, and answers the kept one.
  const PayloadTemplate* insertTemplate(KeyRef key, std::unique_ptr<PayloadTemplate> payload);

  std::mutex& getMutex() { return mutex; }

private:
  std::mutex mutex;
  std::unordered_map<Key, std::unique_ptr<Region>, KeyHash, KeyEqual> payloads;
  std::unordered_map<Key, std::unique_ptr<PayloadTemplate>, KeyHash, KeyEqual> templates;
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
