//===- OpRegistration.cpp - The op table the dialect registers -----------===//
//
// Builds the dialect's op table from the registration list kolt-gen writes
// from the op files of the build (BrivelOpList.inc: every op class with its
// op name, group and whether it has a static regionBuilder, in registration
// order) and installs it into the dialect when the library loads. The
// dialect sits below the ops and reads the table at initialize().
//
//===----------------------------------------------------------------------===//
#include "dialect/BrivelDialectHooks.h"

// The op group headers of every op file of the build.
#define BRIVEL_OP_LIST_INCLUDES
#include "BrivelOpList.inc"
#undef BRIVEL_OP_LIST_INCLUDES

#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"

#include <iterator>

using namespace tavrel;
using namespace tavrel::brivel;
using brivel::detail::BrivelOpHooks;
using brivel::detail::BrivelOpTable;

namespace tavrel::brivel {
// Defined with each op file's members, so that registering the ops
// compiles file by file.
#define BRIVEL_OP(Class, Name, Group, HasRegionBuilder) void koltRegister##Class(Dialect& dialect);
#include "BrivelOpList.inc"
#undef BRIVEL_OP
} // namespace tavrel::brivel

namespace {

template <typename OpT> constexpr RegionBuilderSignature* regionBuilderOf(bool hasRegionBuilder) {
  if constexpr (requires { static_cast<RegionBuilderSignature*>(&OpT::regionBuilder); })
    return hasRegionBuilder ? &OpT::regionBuilder : nullptr;
  else
    return nullptr;
}

constexpr BrivelOpRegistration kOpList[] = {
#define BRIVEL_OP(Class, Name, Group, HasRegionBuilder)                                            \
  BrivelOpRegistration{#Class, Name, BrivelOpGroup::Group, HasRegionBuilder},
#include "BrivelOpList.inc"
#undef BRIVEL_OP
};

// In the order of kOpList.
constexpr BrivelOpHooks kOpHooks[] = {
#define BRIVEL_OP(Class, Name, Group, HasRegionBuilder)                                            \
  BrivelOpHooks{&koltRegister##Class, regionBuilderOf<Class>(HasRegionBuilder),                    \
                &TypeID::get<Class>},
#include "BrivelOpList.inc"
#undef BRIVEL_OP
};

static_assert(std::size(kOpList) == std::size(kOpHooks));

// Constant-initialized, so it is complete before any static initializer runs.
constexpr BrivelOpTable kOpTable{kOpList, kOpHooks, &TypeID::get<GenericOp>, &TypeID::get<CopyOp>,
                                 &TypeID::get<IndexOp>};

[[maybe_unused]] const bool opTableInstalled =
    (brivel::detail::installBrivelOpTable(&kOpTable), true);

} // namespace
