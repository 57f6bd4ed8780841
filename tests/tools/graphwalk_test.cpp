// The graph walker with which the dumper and the fuzz targets free what a
// restore made; the sanitizers catch a double free or a leak here.
#include <gtest/gtest.h>

#include <cstdint>

#include "notebook/model/dmeeting.h"
#include "notebook/model/graphwalk.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "tests/notebook/base/kitbytes.h"

namespace {

CCANNOTATION* shape(int i) {
  const POINT pt{10 * i, 5 * i};
  CCANNOTATION* a = i % 2 ? static_cast<CCANNOTATION*>(new CCELLIPSEANNOTATION(pt, 0, 1, 0x123456, 2, 13, 0))
                          : new CCRECTANNOTATION(pt, 0, 1, 0x654321, 3, 9, 1);
  a->SetBounds(pt, POINT{pt.x + 20, pt.y + 30});
  a->SetObjectId(new CCOBJECTID(static_cast<std::uint32_t>(100 + i), static_cast<std::uint32_t>(7 * i)));
  return a;
}

TEST(GraphWalk, FreesARestoredMeetingAndAPageOwningItsIdOnce) {
  CCMEETING meeting;
  meeting.Reset();
  int n = 0;
  for (int p = 0; p < 3; ++p) {
    auto* page = new CCPAGE();
    for (int k = 0; k < (p == 0 ? 0 : p + 1); ++k) page->AddAnnotation(shape(n++), nullptr);
    meeting.AddPageWithId(page, new CCOBJECTID(0x1000u + p, 0x2000u + p), nullptr);
  }
  meeting.GetPage(1)->GetFirstAnnotation();
  CCPAGE lone;
  lone.SetId(new CCOBJECTID(4, 4));
  lone.TakeIdOwnership();
  for (const RWCollectable* p : {static_cast<const RWCollectable*>(&meeting),
                                 static_cast<const RWCollectable*>(&lone)}) {
    auto back = kitbytes::fromStream(kitbytes::streamBody(p));
    ASSERT_TRUE(back);
    nbDestroyGraph(back.release());
  }
  meeting.Clear(-1);
}

}  // namespace
