// The graph walker with which the dumper and the fuzz targets free what a
// restore made; the sanitizers catch a double free or a leak here.
#include <gtest/gtest.h>

#include <algorithm>

#include "notebook/model/graphwalk.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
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

// A page deletes its attached object, not what that holds: a kit
// collection attached in a malformed graph has its items freed by the walk.
TEST(GraphWalk, FreesWhatACollectionAttachedToAPageHolds) {
  RWOrdered attached, inner;
  RWCollectableString text("attached"), innerText("inner");
  CCOBJECTID id(5, 5);
  attached.append(&text);
  attached.append(&id);
  inner.append(&innerText);
  attached.append(&inner);
  // The page's form with its nil attached object (after the title) replaced.
  CCPAGE page;
  kitbytes::Bytes body = kitbytes::streamBody(&page);
  const kitbytes::Bytes nil = {0x40, 0x00, 0x00};
  auto at = std::search(body.begin(), body.end(), nil.begin(), nil.end());
  ASSERT_NE(at, body.end());
  const kitbytes::Bytes coll = kitbytes::streamBody(&attached);
  at = body.erase(at, at + 3);
  body.insert(at, coll.begin(), coll.end());
  auto back = kitbytes::fromStream(body);
  ASSERT_TRUE(back);
  ASSERT_NE(dynamic_cast<CCPAGE*>(back.get())->GetAttached(), nullptr);
  nbDestroyGraph(back.release());
}

}  // namespace
