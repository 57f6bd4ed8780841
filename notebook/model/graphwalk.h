// The objects a restored object points to, and who deletes them; and the
// deletion of a whole restored graph. The dumper, the sample maker and the
// fuzz targets free what a restore made with it.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/kit/rwcollect.h"

// How a pointer from one object to another is held, and one nested object
// (the kit's names; every class that holds nested objects lists them).
using NbEdge = RWEdge;
using NbChild = RWChild;

// The nested objects of obj, in the order the object stores them.
inline std::vector<NbChild> nbChildren(const RWCollectable& obj) {
  std::vector<NbChild> out;
  obj.children(out);
  return out;
}

// Deletes a restored graph: top and every object reached from it through
// non-owning pointers, each once; what an object owns is left to that
// object's destructor, also when a collection elsewhere refers to it.
inline void nbDestroyGraph(RWCollectable* top) {
  if (!top) return;
  enum class Mode { Free, Held, Deep };
  std::vector<std::pair<const RWCollectable*, Mode>> todo{{top, Mode::Free}};
  std::unordered_set<const RWCollectable*> seen, seenDeep, excluded;
  std::vector<const RWCollectable*> candidates;
  while (!todo.empty()) {
    auto [p, mode] = todo.back();
    todo.pop_back();
    if (!p) continue;
    if (mode != Mode::Free) excluded.insert(p);
    bool fresh = mode == Mode::Deep ? seenDeep.insert(p).second : seen.insert(p).second;
    if (!fresh) continue;
    if (mode == Mode::Free) candidates.push_back(p);
    for (NbChild& c : nbChildren(*p)) {
      Mode m = mode == Mode::Deep || c.edge == NbEdge::OwnsDeep ? Mode::Deep
               : c.edge == NbEdge::Owns                         ? Mode::Held
                                                                : Mode::Free;
      todo.emplace_back(c.obj, m);
    }
  }
  for (const RWCollectable* p : candidates)
    if (!excluded.count(p)) delete p;
}

struct NbGraphDeleter {
  void operator()(RWCollectable* p) const { nbDestroyGraph(p); }
};

// Deletes a restored (or built) graph, see nbDestroyGraph, however the
// scope ends; a restore writes its top object into p.
struct NbGraphOwner {
  RWCollectable* p = nullptr;
  explicit NbGraphOwner(RWCollectable* top = nullptr) : p(top) {}
  ~NbGraphOwner() { nbDestroyGraph(p); }
  NbGraphOwner(const NbGraphOwner&) = delete;
  NbGraphOwner& operator=(const NbGraphOwner&) = delete;
};
