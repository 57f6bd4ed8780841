// The graph walker with which the dumper and the fuzz targets free what a
// restore made; the sanitizers catch a double free or a leak here.
#include <gtest/gtest.h>

#include "notebook/model/graphwalk.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "tests/notebook/base/kitbytes.h"
#include "tests/notebook/model/samplemeeting.h"

namespace {

TEST(GraphWalk, FreesARestoredMeetingAndAPageOwningItsIdOnce) {
  const samplemeeting::MeetingPtr meeting = samplemeeting::Adopt(samplemeeting::Sample());
  CCPAGE lone;
  lone.SetId(new CCOBJECTID(4, 4));
  lone.TakeIdOwnership();
  for (const RWCollectable* p : {static_cast<const RWCollectable*>(meeting.get()),
                                 static_cast<const RWCollectable*>(&lone)}) {
    auto back = kitbytes::fromStream(kitbytes::streamBody(p));
    ASSERT_TRUE(back);
    nbDestroyGraph(back.release());
  }
}

}  // namespace
