// What every stop of a join must leave behind, and the objects the fault tests join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runcontext.hpp"
#include "toolstate.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"

namespace meldra_fault {

// Content hash of one object: vertices, texture coordinates, faces (corners with their
// carried bytes, holes, material index), material list, vertex transform and axes.
uint64_t ObjectHash(tsxSOBJ obj);

// The host's accounting and the scene, taken before a join and compared after it.
struct HostSnapshot {
  std::size_t blocks = 0, faceCopies = 0, materials = 0;
  std::vector<tsxSOBJ> all;  // every live object, in the scene or not
  static HostSnapshot Take();
};

// The two objects of a join, in the scene, with their placements applied.
struct Pair {
  tsxSOBJ first = 0, second = 0;
};

// The bundled demo pair (examples/pedestal.obj and column.obj), as the command line
// imports them. Empty handles when the files cannot be read.
Pair LoadDemoPair();

// A slab with a hole in its bottom face and a post standing on it, rotated a quarter
// turn about z, whose top face has a hole too; every face has a material of its own
// (the slab's list also repeats one); texture coordinates on some corners only.
Pair MakeHoledPair();

// The window's way through a join: select and pick the first object, then the second,
// then the join handler. False when a pick was refused.
bool PickAndJoin(meldra::ToolState& state, meldra::RunContext& ctx, const Pair& pair);

}  // namespace meldra_fault
