//===- SupportAliases.h - quarn names used unqualified in tavrel -*- C++ -*-===//
//
// The IR core spells the support library's vocabulary types without the
// `quarn::` prefix. These using-declarations bring them into `tavrel`; they may
// be repeated by other headers without harm.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_SUPPORTALIASES_H
#define TAVREL_IR_SUPPORTALIASES_H

#include "quarn/ArrayRef.h"
#include "quarn/Casting.h"
#include "quarn/FunctionRef.h"
#include "quarn/Hashing.h"
#include "quarn/LogicalResult.h"
#include "quarn/SmallVector.h"
#include "quarn/StringRef.h"
#include "quarn/TypeID.h"
#include "quarn/raw_ostream.h"

namespace tavrel {
using quarn::ArrayRef;
using quarn::cast;
using quarn::cast_or_null;
using quarn::dyn_cast;
using quarn::dyn_cast_or_null;
using quarn::failed;
using quarn::failure;
using quarn::FailureOr;
using quarn::function_ref;
using quarn::hash_code;
using quarn::isa;
using quarn::isa_and_nonnull;
using quarn::LogicalResult;
using quarn::MutableArrayRef;
using quarn::ParseResult;
using quarn::raw_ostream;
using quarn::SmallVector;
using quarn::SmallVectorImpl;
using quarn::StringRef;
using quarn::succeeded;
using quarn::success;
using quarn::Twine;
} // namespace tavrel

#endif // TAVREL_IR_SUPPORTALIASES_H
