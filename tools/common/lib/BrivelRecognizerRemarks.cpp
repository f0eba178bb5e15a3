//===- BrivelRecognizerRemarks.cpp - What the recognizers see in each op ---===//
//
// The driver's --test-brivel-recognizers: one remark per structured op
// naming every kind the recognizers see in it, with the loop roles of
// contractions and convolutions, so that text tests can pin the answers.
//
//===----------------------------------------------------------------------===//

#include "tavrel/tools/BrivelTestRemarks.h"

#include "tavrel/brivel/BrivelRecognizers.h"

#include "quarn/raw_ostream.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

// The leading space lets a list follow the kind word or another list directly: name "batch" with
// values 0 and 2 appends " batch=[0, 2]". An empty list still prints its name, as in " k=[]".
template <typename T> static void printList(raw_ostream& os, StringRef name, ArrayRef<T> values) {
  os << " " << name << "=[";
  for (size_t i = 0; i < values.size(); ++i)
    os << (i ? ", " : "") << values[i];
  os << "]";
}

// The checks below are independent, so one op can collect several kinds. Their order fixes the
// order in the remark, and text tests that match a whole remark depend on it.
static std::string describe(BrivelOp op) {
  SmallVector<std::string> kinds;
  // Runs `print` at once and stores its text as one entry, so the callbacks may capture locals
  // such as `dims` by reference.
  auto add = [&](auto&& print) {
    std::string text;
    quarn::raw_string_ostream os(text);
    print(os);
    // The text must be complete in the string before it is moved from.
    os.flush();
    kinds.push_back(std::move(text));
  };

  if (isaContractionOpInterface(op))
    add([&](raw_ostream& os) {
      os << "contraction";
      FailureOr<ContractionDimensions> dims = inferContractionDims(op);
      // This return leaves only the callback: `add` still stores the bare word "contraction", so a
      // failed inference shows as a kind without lists.
      if (failed(dims))
        return;
      printList<unsigned>(os, "batch", dims->batch);
      printList<unsigned>(os, "m", dims->m);
      printList<unsigned>(os, "n", dims->n);
      printList<unsigned>(os, "k", dims->k);
    });
  if (isaConvolutionOpInterface(op))
    add([&](raw_ostream& os) {
      os << "convolution";
      FailureOr<ConvolutionDimensions> dims = inferConvolutionDims(op);
      if (failed(dims))
        return;
      printList<unsigned>(os, "batch", dims->batch);
      printList<unsigned>(os, "outputSpatial", dims->outputSpatial);
      printList<unsigned>(os, "outputChannel", dims->outputChannel);
      printList<unsigned>(os, "filterWindow", dims->filterWindow);
      printList<unsigned>(os, "inputChannel", dims->inputChannel);
      printList<unsigned>(os, "depth", dims->depth);
      printList<int64_t>(os, "strides", dims->strides);
      printList<int64_t>(os, "dilations", dims->dilations);
    });

  // Fill, transpose and the elementwise kinds are asked of brivel.generic.
  bool isGeneric = isa<GenericOp>(op.getOperation());
  if (isGeneric && isaFillOpInterface(op))
    add([](raw_ostream& os) { os << "fill"; });
  if (isaCopyOpInterface(op))
    add([](raw_ostream& os) { os << "copy"; });
  // Tests whether an answer is present, not whether it has entries: a present but empty list
  // prints "broadcast dims=[]".
  if (std::optional<SmallVector<int64_t>> dims = isaBroadcastOpInterface(op))
    add([&](raw_ostream& os) {
      os << "broadcast";
      printList<int64_t>(os, "dims", *dims);
    });
  if (isGeneric) {
    if (std::optional<SmallVector<int64_t>> perm = isaTransposeOpInterface(op))
      add([&](raw_ostream& os) {
        os << "transpose";
        printList<int64_t>(os, "perm", *perm);
      });
    if (isaElemwiseSingleUnaryOpInterface(op))
      add([](raw_ostream& os) { os << "elementwise-unary"; });
    if (isaElemwiseSingleBinaryOpInterface(op))
      add([](raw_ostream& os) { os << "elementwise-binary"; });
  }

  if (kinds.empty())
    return "none";
  std::string text;
  // The separator goes before each entry but the first: "copy" and "elementwise-unary" become
  // "copy; elementwise-unary".
  for (size_t i = 0; i < kinds.size(); ++i)
    text += (i ? "; " : "") + kinds[i];
  return text;
}

// Ops without the interface are skipped silently. The result is success whatever was recognised,
// so a test has to check the remarks and not the status.
LogicalResult brivel::emitBrivelRecognizerRemarks(Operation* root) {
  root->walk<WalkOrder::PreOrder>([](Operation* op) {
    if (auto brivelOp = dyn_cast<BrivelOp>(op))
      op->emitRemark(describe(brivelOp));
  });
  return success();
}
