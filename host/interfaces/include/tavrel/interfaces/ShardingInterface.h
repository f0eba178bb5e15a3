//===- ShardingInterface.h - Distribution over a device mesh ----*- C++ -*-===//
//
// Marks ops that a sharding transformation could split across devices.
// Declared by identity only (see DeclaredInterface.h).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_SHARDINGINTERFACE_H
#define TAVREL_INTERFACES_SHARDINGINTERFACE_H

#include "tavrel/interfaces/DeclaredInterface.h"

namespace tavrel {
namespace shard {

class ShardingInterface
    : public OpInterface<ShardingInterface, tavrel::detail::DeclaredInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

} // namespace shard
} // namespace tavrel

#endif // TAVREL_INTERFACES_SHARDINGINTERFACE_H
