//===- ContextImpl.h - What a TavrelContext holds (private) -----*- C++ -*-===//
//
// The context's state: uniquer, diagnostics, dialect slots in loading order,
// the applied registry and the interned operation names. Only the IR core's
// sources include this header.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LIB_CONTEXTIMPL_H
#define TAVREL_IR_LIB_CONTEXTIMPL_H

#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/SizeClassAllocator.h"
#include "tavrel/ir/StorageUniquer.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrel {
namespace detail {

/// Hash and equality that accept std::string and std::string_view alike.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
struct StringEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct DialectSlot {
  std::string name;
  TypeID id;
  std::unique_ptr<Dialect> dialect;
  bool loading = false;
};

struct TavrelContextImpl {
  /// Storage of every op; first, so that it outlives anything freeing ops.
  SizeClassAllocator opAllocator;
  explicit TavrelContextImpl(TavrelContext* ctx) : uniquer(ctx) {}

  StorageUniquer uniquer;
  DiagnosticEngine diagEngine;

  /// Dialects in the order their loading began.
  std::vector<std::unique_ptr<DialectSlot>> dialectOrder;
  std::unordered_map<std::string, DialectSlot*, StringHash, StringEqual> dialectsByName;

  DialectRegistry registry;
  std::unordered_set<DialectRegistry::ExtensionID> appliedExtensions;
  bool applyingExtensions = false;

  bool allowUnregistered = false;

  /// Signless integers of widths 1, 8, 16, 32 and 64, made with the context
  /// and read-only afterwards: dense arrays and index arithmetic ask for them
  /// all the time, and the uniquer would hash and probe on every request.
  static constexpr unsigned kNumCommonIntegers = 5;
  std::array<IntegerType, kNumCommonIntegers> commonIntegers;
  /// The slot of a width in `commonIntegers`, or -1.
  static int commonIntegerSlot(unsigned width) {
    switch (width) {
    case 1:
      return 0;
    case 8:
      return 1;
    case 16:
      return 2;
    case 32:
      return 3;
    case 64:
      return 4;
    default:
      return -1;
    }
  }

  /// The empty dictionary, which every new op starts with.
  DictionaryAttr emptyDictionary;
  DictionaryAttr getEmptyDictionary(TavrelContext* ctx) {
    if (!emptyDictionary)
      emptyDictionary = DictionaryAttr::get(ctx);
    return emptyDictionary;
  }

  std::unordered_map<std::string, std::unique_ptr<OperationNameInfo>, StringHash, StringEqual>
      operationNames;
  std::unordered_map<const void*, OperationNameInfo*> registeredByTypeID;
  std::vector<RegisteredOperationName> registeredOperations;

  /// File names of packed op locations (OpLocation), by index and by name.
  std::vector<StringAttr> locationFiles;
  std::unordered_map<const void*, size_t> locationFileIndex;

  OperationNameInfo* getOrCreateOperationName(TavrelContext* ctx, StringRef name);
  /// Applies every extension whose dialects are all loaded and that did
  /// not run yet.
  void applyPendingExtensions(TavrelContext* ctx);
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_LIB_CONTEXTIMPL_H
