//===- SpeculationInterface.cpp - May an op run before its guard? ----------===//

#include "tavrel/interfaces/SpeculationInterface.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Region.h"

using namespace tavrel;

// An op that does not implement the interface is assumed unsafe to run early.
bool tavrel::isSpeculatable(Operation* op) {
  auto iface = dyn_cast<ConditionallySpeculatable>(op);
  if (!iface)
    return false;
  switch (iface.getSpeculatability()) {
  case Speculation::Speculatable:
    return true;
  // The answer is that of the nested ops, and one refusal is enough to refuse the whole op. With
  // no nested ops the answer is yes.
  case Speculation::RecursivelySpeculatable:
    for (Region& region : op->getRegions())
      for (Block& block : region)
        for (Operation& nested : block)
          if (!isSpeculatable(&nested))
            return false;
    return true;
  case Speculation::NotSpeculatable:
    return false;
  }
  return false;
}
