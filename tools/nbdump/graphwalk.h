// The objects a restored object points to, and who deletes them; and the
// deletion of a whole restored graph. Header-only so that the fuzz targets,
// which link only the program's libraries, share the same knowledge.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "notebook/model/blob.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/cfeature.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"

// How a pointer from one object to another is held.
enum class NbEdge {
  Ref,       // not owned: the kit's collections and associations
  Owns,      // the holder deletes the object, but not what it points to
  OwnsDeep,  // the holder deletes the object and everything below it
};

struct NbChild {
  std::string label;
  const RWCollectable* obj = nullptr;  // nullptr: the null object
  NbEdge edge = NbEdge::Ref;
};

namespace nbwalk {

inline void addItems(std::vector<NbChild>& out, const RWCollection& c, NbEdge edge) {
  struct Ctx {
    std::vector<NbChild>* out;
    NbEdge edge;
  } ctx{&out, edge};
  c.apply(
      [](RWCollectable* item, void* data) {
        auto* x = static_cast<Ctx*>(data);
        std::string label = "[";
        label += std::to_string(x->out->size());
        label += ']';
        x->out->push_back({std::move(label), item, x->edge});
      },
      &ctx);
}

}  // namespace nbwalk

// The nested objects of the classes the walker knows, in the order the
// object stores them; none for other classes.
inline std::vector<NbChild> nbChildren(const RWCollectable& obj) {
  std::vector<NbChild> out;
  if (auto* a = dynamic_cast<const RWCollectableAssociation*>(&obj)) {
    out.push_back({"key", a->key(), NbEdge::Ref});
    out.push_back({"value", a->value(), NbEdge::Ref});
  } else if (auto* d = dynamic_cast<const RWHashDictionary*>(&obj)) {
    nbwalk::addItems(out, *d, NbEdge::Owns);  // the dictionary deletes its associations
  } else if (auto* c = dynamic_cast<const RWCollection*>(&obj)) {
    nbwalk::addItems(out, *c, NbEdge::Ref);
  } else if (auto* m = dynamic_cast<const CCMEETING*>(&obj)) {
    // A meeting releases nothing it points to.
    out.push_back({"time", m->GetConferenceTime(), NbEdge::Ref});
    out.push_back({"id", m->GetId(), NbEdge::Ref});
    out.push_back({"pages by id", m->GetPageDictionary(), NbEdge::Ref});
    out.push_back({"pages", m->GetList(), NbEdge::Ref});
    out.push_back({"name", m->GetName(), NbEdge::Ref});
    // Rebuilt empty by every restore; blobs register in it later.
    out.push_back({"blobs by id", m->GetBlobDictionary(), NbEdge::Ref});
  } else if (auto* pg = dynamic_cast<const CCPAGE*>(&obj)) {
    out.push_back({"attached", pg->GetAttached(), NbEdge::OwnsDeep});
    out.push_back({"id", pg->GetId(), pg->OwnsId() ? NbEdge::Owns : NbEdge::Ref});
    out.push_back({"annotations", pg->GetList(), NbEdge::OwnsDeep});
    out.push_back({"annotations by id", pg->GetDictionary(), NbEdge::OwnsDeep});
  } else if (auto* p = dynamic_cast<const CCPARTICIPANT*>(&obj)) {
    out.push_back({"features", p->GetFeatures(), NbEdge::OwnsDeep});
  } else if (auto* h = dynamic_cast<const CCCACHABLEBLOB*>(&obj)) {
    out.push_back({"id", h->GetObjectId(), NbEdge::Owns});
    // Shared by reference count: the last handle to go deletes it.
    out.push_back({"blob", h->GetBlob(), NbEdge::Owns});
  } else if (auto* b = dynamic_cast<const CCBLOB*>(&obj)) {
    out.push_back({"id", b->GetId(), NbEdge::Owns});
  } else if (auto* f = dynamic_cast<const CCAPPFEATURE*>(&obj)) {
    out.push_back({"list", f->GetFeatureList(), NbEdge::OwnsDeep});  // the list and its elements
  }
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

// Deletes a restored (or built) graph, see nbDestroyGraph, however the
// scope ends; a restore writes its top object into p.
struct NbGraphOwner {
  RWCollectable* p = nullptr;
  explicit NbGraphOwner(RWCollectable* top = nullptr) : p(top) {}
  ~NbGraphOwner() { nbDestroyGraph(p); }
  NbGraphOwner(const NbGraphOwner&) = delete;
  NbGraphOwner& operator=(const NbGraphOwner&) = delete;
};
