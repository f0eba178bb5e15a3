//===- Brivel.h - Everything of the Brivel dialect in one include -*- C++ -*-===//
//
// For programs that use the dialect as a whole: the dialect, its attributes,
// interfaces and recognizers, and every op family. Code that needs one family
// includes that family's header instead, which compiles faster. An op
// `brivel.foo_bar` is the class `tavrel::brivel::FooBarOp`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVEL_H
#define TAVREL_BRIVEL_BRIVEL_H

#include "tavrel/brivel/BrivelAttributes.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/FillOpInterface.h"
#include "tavrel/brivel/Version.h"

// The op families.
#include "tavrel/brivel/BrivelAggregateOps.h"
#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelConvolutionOps.h"
#include "tavrel/brivel/BrivelDepthwiseOps.h"
#include "tavrel/brivel/BrivelElementwiseNamedOps.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelPooling1D3DOps.h"
#include "tavrel/brivel/BrivelPooling2DOps.h"
#include "tavrel/brivel/BrivelQuantizedGroupedConvOps.h"
#include "tavrel/brivel/BrivelRelayoutOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

#endif // TAVREL_BRIVEL_BRIVEL_H
