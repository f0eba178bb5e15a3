//===- NamedOpPayloadCheck.h - The payload a named op must carry -*- C++ -*-===//
//
// A named op whose custom form does not print its payload (every op in the
// dialect's region-builder table) must carry exactly the payload its region
// builder builds for its operand types and attributes: otherwise a text
// round trip, which rebuilds the payload from the name, would change what
// the op computes. The expected payloads are built once per distinct
// (op, operand types, attributes) and kept in the dialect.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
#define TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H

#include "tavrel/ir/Region.h"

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
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };

  /// The payload region cached under `key`, or null.
  Region* lookup(const Key& key);
  /// Keeps `region` under `key` and answers it.
  Region* insert(Key key, std::unique_ptr<Region> region);

  std::mutex& getMutex() { return mutex; }

private:
  std::mutex mutex;
  std::unordered_map<Key, std::unique_ptr<Region>, KeyHash> payloads;
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_NAMEDOPPAYLOADCHECK_H
