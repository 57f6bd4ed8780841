// Checks that the document classes make on a restored object graph before
// they take its objects over.
#pragma once

#include <cstddef>

#include "platform/kit/rwcollect.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

// Whether p was made by the current read at or after table position
// nFrom (a back reference to an earlier object answers false).
inline bool ReadMadeSince(const RWGraphIn& g, const RWCollectable* p, std::size_t nFrom) {
  if (p == nullptr) return false;
  for (std::size_t i = nFrom; i < g.table.size(); ++i) {
    if (g.table[i] == p) return true;
  }
  return false;
}

