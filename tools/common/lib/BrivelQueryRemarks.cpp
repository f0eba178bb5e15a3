//===- BrivelQueryRemarks.cpp - Remarks with the answers of BrivelOp ------===//
//
// The driver's --test-brivel-queries: one remark per structured op with its
// loop count, iterator types, static loop ranges and library-call name, so
// that text tests can check what the interface answers; and the driver's
// --test-brivel-maps: one remark per structured op with its indexing maps.
//
//===----------------------------------------------------------------------===//

#include "tavrel/tools/BrivelTestRemarks.h"

#include "tavrel/brivel/BrivelInterfaces.h"

#include "quarn/raw_ostream.h"
#include "tavrel/ir/BuiltinTypes.h"

#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

// The text a library-call name of "no name" reads as.
static constexpr StringRef kNoLibraryName = "op_has_no_registered_library_name";

static std::string describe(BrivelOp op) {
  std::string text;
  quarn::raw_string_ostream os(text);
  os << "loops=" << op.getNumLoops() << " iterators=[";
  SmallVector<utils::IteratorType> iterators = op.getIteratorTypesArray();
  for (size_t i = 0; i < iterators.size(); ++i)
    os << (i ? ", " : "") << utils::stringifyIteratorType(iterators[i]);
  os << "] ranges=[";
  SmallVector<int64_t> ranges = op.getStaticLoopRanges();
  for (size_t i = 0; i < ranges.size(); ++i) {
    os << (i ? ", " : "");
    if (ShapedType::isDynamic(ranges[i]))
      os << "?";
    else
      os << ranges[i];
  }
  std::string call = op.getLibraryCallName();
  os << "] call=" << (call.empty() || call == kNoLibraryName ? std::string("none") : call);
  os.flush();
  return text;
}

LogicalResult brivel::emitBrivelQueryRemarks(Operation* root) {
  root->walk<WalkOrder::PreOrder>([](Operation* op) {
    if (auto brivelOp = dyn_cast<BrivelOp>(op))
      op->emitRemark(describe(brivelOp));
  });
  return success();
}

LogicalResult brivel::emitBrivelMapRemarks(Operation* root) {
  root->walk<WalkOrder::PreOrder>([](Operation* op) {
    auto brivelOp = dyn_cast<BrivelOp>(op);
    if (!brivelOp)
      return;
    std::string text = "maps=[";
    quarn::raw_string_ostream os(text);
    bool first = true;
    for (AffineMap map : brivelOp.getIndexingMapsArray()) {
      os << (first ? "" : ", ");
      first = false;
      if (map)
        os << "affine_map<" << map << ">";
      else
        os << "null";
    }
    os << "]";
    os.flush();
    op->emitRemark(text);
  });
  return success();
}
