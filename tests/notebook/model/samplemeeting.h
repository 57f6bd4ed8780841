// A small meeting for the tests of the model and of what reads its graphs:
// three pages with ids holding 0, 2 and 3 shapes.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"

namespace samplemeeting {

// Shape i: an ellipse for odd i, else a rectangle, with bounds and an id
// that follow from i.
inline CCANNOTATION* Shape(int i) {
  const POINT pt{10 * i, 5 * i};
  CCANNOTATION* a = i % 2 ? static_cast<CCANNOTATION*>(new CCELLIPSEANNOTATION(pt, 0, 1, 0x123456, 2, 13, 0))
                          : new CCRECTANNOTATION(pt, 0, 1, 0x654321, 3, 9, 1);
  a->SetBounds(pt, POINT{pt.x + 20, pt.y + 30});
  a->SetObjectId(new CCOBJECTID(static_cast<std::uint32_t>(100 + i), static_cast<std::uint32_t>(7 * i)));
  return a;
}

// A meeting that destroys its pages with it.
struct MeetingDeleter {
  void operator()(CCMEETING* m) const {
    m->Clear(-1);
    delete m;
  }
};
using MeetingPtr = std::unique_ptr<CCMEETING, MeetingDeleter>;

inline MeetingPtr Adopt(std::unique_ptr<CCMEETING> m) { return MeetingPtr(m.release()); }

// The meeting of three pages; the second page and its first shape are
// current.
inline std::unique_ptr<CCMEETING> Sample() {
  auto m = std::make_unique<CCMEETING>();
  m->Reset();
  int n = 0;
  for (int p = 0; p < 3; ++p) {
    auto* page = new CCPAGE();
    for (int k = 0; k < (p == 0 ? 0 : p + 1); ++k) page->AddAnnotation(Shape(n++), nullptr);
    m->AddPageWithId(page, new CCOBJECTID(0x1000u + p, 0x2000u + p), nullptr);
  }
  m->GetPage(1)->GetFirstAnnotation();
  return m;
}

}  // namespace samplemeeting
