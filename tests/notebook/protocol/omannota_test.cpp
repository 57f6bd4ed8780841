// Annotation messages between the two PCs of an established conference (A
// the arbitrator, B not), and their wire forms.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/zaddanno.h"
#include "notebook/protocol/zdelanno.h"
#include "notebook/protocol/zeditann.h"
#include "notebook/protocol/zrepanno.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/wirebytes.h"

using namespace omrig;

namespace {

// Saves p in its stored form, so two objects held by different PCs can be compared by content;
// their pointers could not be. The inner scope destroys the stream before the buffer is read, so
// the bytes are taken only once the stream is finished.
std::vector<std::uint8_t> bytesOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

// The ids of the current public page's annotations, in list order.
std::vector<std::vector<std::uint8_t>> idsOf(CObjectManager& om) {
  std::vector<std::vector<std::uint8_t>> out;
  CCPAGE* page = om.CurrentPublicPage();
  // Each id is turned into bytes because the id objects of A and B are separate copies.
  // Placeholders are listed too, since GetCount() covers them, so a test can compare positions as
  // well as annotations.
  for (int i = 0; i < page->GetCount(); ++i) out.push_back(bytesOf(page->GetAt(i)->GetObjectId()));
  return out;
}

// The constructor gets only the first corner, so both corners are set afterwards. Nothing here
// frees the result; the tests pass it to AddAnnotation or ReplaceAnnotation.
CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

// The tests work on a PC inside its Run and let messages travel with rig.Settle() between the
// Runs. The helpers return plain values, so what A and B hold can be compared outside Run.
class AnnotationConference : public EstablishedConference {
 protected:
  // Saves the whole page, which includes the current annotation. That makes it too strict when
  // both PCs have added something, so that test compares the list instead.
  std::vector<std::uint8_t> pageBytes(Pc& pc) {
    return pc.Run([&pc] { return bytesOf(pc.om()->CurrentPublicPage()); });
  }
  // Pumps first, so posted notices still waiting in the queue are counted too. The last argument
  // separates posted notices from those sent directly.
  int count(Pc& pc, UINT msg, long code, bool posted) {
    return pc.Run([&pc, msg, code, posted] {
      pc.notices().Pump();
      return pc.notices().Count(msg, code, posted);
    });
  }
};

// Follows one stroke through both ways its points can travel: inside the annotation while the
// addition awaits arbitration, and as separate edits once it is settled. The stroke pointer
// belongs to B's page and is used only inside B's Runs.
TEST_F(AnnotationConference, APenStrokeDrawnOnBAppearsOnAPointByPoint) {
  CCDRAWANNOTATION* stroke = nullptr;
  rig.b.Run([&] {
    CObjectManager& om = *rig.b.om();
    ASSERT_NE(om.CurrentPublicPage(), nullptr);
    stroke = new CCDRAWANNOTATION(POINT{10, 10}, 0, 0, 0, RGB(255, 0, 0), 2, CCDRAWANNOTATION::kRopPen);
    // The answer 1 means the addition was taken up, not that it is settled: the stroke stays
    // pending until A's answer arrives, which cannot happen before Settle.
    ASSERT_EQ(om.AddAnnotation(stroke, FALSE), 1);
    EXPECT_EQ(stroke->m_addPending, 1);
    EXPECT_TRUE(om.GetConferenceState()->IsArbitrationPending(1));
    // Points drawn meanwhile are held.
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(stroke->AddPoint(POINT{10 + i, 10 + 2 * i}), 1);
    // Asking to send edits succeeds while the addition is pending, but the three points must not
    // be lost or sent twice; the count of 4 on A checks both.
    EXPECT_EQ(om.SendAnnotationEdits(stroke, FALSE), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([&] {
    EXPECT_EQ(stroke->m_addPending, 0);
    EXPECT_FALSE(rig.b.om()->GetConferenceState()->IsArbitrationPending(1));
  });
  // Answers the number of points, or a negative value that tells the failures apart: -1 when the
  // page does not hold exactly one annotation, -2 when that one is not a stroke.
  auto strokeOnA = [this] {
    return rig.a.Run([this]() -> int {
      CCPAGE* page = rig.a.om()->CurrentPublicPage();
      if (page->GetCount() != 1) return -1;
      auto* d = dynamic_cast<CCDRAWANNOTATION*>(page->GetAt(0));
      return d != nullptr ? d->GetPointCount() : -2;
    });
  };
  // The constructor's start point (10,10) and the three held points make four.
  EXPECT_EQ(strokeOnA(), 4);  // the annotation itself carried the held points
  EXPECT_EQ(pageBytes(rig.a), pageBytes(rig.b));
  // From now on each new point goes out as an edit.
  for (int i = 4; i <= 8; ++i) {
    rig.b.Run([&] {
      ASSERT_EQ(stroke->AddPoint(POINT{10 + i, 10 + 2 * i}), 1);
      EXPECT_EQ(rig.b.om()->SendAnnotationEdits(stroke, FALSE), 1);
    });
    ASSERT_TRUE(rig.Settle());
    // The start point comes on top of the i added ones: after i = 4 the stroke has 5 points, after
    // i = 8 it has 9. Settling in each round shows that a single edit arrives by itself.
    EXPECT_EQ(strokeOnA(), i + 1);
  }
  EXPECT_EQ(pageBytes(rig.a), pageBytes(rig.b));
  // One change notice while the first is on its way to the main frame.
  EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmCodeChange, true), 1);
  // Six changes reached A, the addition and five edits, yet one posted notice of this code is
  // expected as well.
  EXPECT_EQ(count(rig.a, OM_NOTIFY, 17, true), 1);
}

// Nothing is settled between the three Runs, so requests from B are under way while A adds its own
// rectangles. The test does not fix a particular order; it demands that no annotation is lost and
// that both PCs end with the same one.
TEST_F(AnnotationConference, AdditionsOnBothPcsAtOnceEndInTheArbitratorsOrder) {
  rig.a.Run([this] { ASSERT_EQ(rig.a.om()->AddAnnotation(rect(0, 0, 5, 5), FALSE), 1); });
  rig.b.Run([this] {
    ASSERT_EQ(rig.b.om()->AddAnnotation(rect(10, 10, 15, 15), FALSE), 1);
    ASSERT_EQ(rig.b.om()->AddAnnotation(rect(20, 20, 25, 25), FALSE), 1);
  });
  rig.a.Run([this] { ASSERT_EQ(rig.a.om()->AddAnnotation(rect(30, 30, 35, 35), FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  const auto onA = rig.a.Run([this] { return idsOf(*rig.a.om()); });
  const auto onB = rig.b.Run([this] { return idsOf(*rig.b.om()); });
  EXPECT_EQ(onA.size(), 4u);
  EXPECT_EQ(onA, onB);
  // The annotations byte for byte; which one is current is each PC's own.
  const auto listOf = [](Pc& pc) { return pc.Run([&pc] { return bytesOf(pc.om()->CurrentPublicPage()->GetList()); }); };
  EXPECT_EQ(listOf(rig.a), listOf(rig.b));
  rig.a.Run([this] {
    CCPAGE* page = rig.a.om()->CurrentPublicPage();
    // Two separate counts, the free function's and the page's own, must agree, and below the page
    // must not be left marked as having an edit pending.
    EXPECT_EQ(OmCountAnnotations(page), 4);
    EXPECT_EQ(page->GetAnnotationCount(), 4);
    EXPECT_FALSE(page->GetState()->IsEditPending());
  });
}

TEST_F(AnnotationConference, ADeletionsPlaceholderHasTheSameIdOnBoth) {
  // A adds the annotation in both rounds, while the deleter is A in the first and B in the second,
  // so deleting one's own and deleting the other's are both covered.
  for (Pc* deleter : {&rig.a, &rig.b}) {
    rig.a.Run([this] { ASSERT_EQ(rig.a.om()->AddAnnotation(rect(0, 0, 5, 5), FALSE), 1); });
    ASSERT_TRUE(rig.Settle());
    deleter->Run([deleter] {
      CObjectManager& om = *deleter->om();
      CCPAGE* page = om.CurrentPublicPage();
      // The last entry is taken, not the first, because a deletion leaves a placeholder behind: in
      // the second round position 0 holds the first round's placeholder and the new rectangle is
      // at 1.
      CCANNOTATION* a = page->GetAt(page->GetCount() - 1);
      static_cast<void>(a->ClearStateFlags(0x5f));
      static_cast<void>(a->Select(0));
      // The deletion runs inside an undo record. Whether an entry remains depends on who deletes
      // what: A keeps one for its own deletion, B none for deleting A's annotation.
      om.BeginUndoRecord();
      EXPECT_EQ(om.DeleteAnnotation(a, FALSE, 0), 1);
      om.EndUndoRecord();
    });
    ASSERT_TRUE(rig.Settle());
    const auto onA = rig.a.Run([this] { return idsOf(*rig.a.om()); });
    const auto onB = rig.b.Run([this] { return idsOf(*rig.b.om()); });
    // The lists include the placeholders, so they match only if both PCs gave the placeholder the
    // same id instead of each making up its own.
    EXPECT_EQ(onA, onB);
    rig.b.Run([this] {
      CObjectManager& om = *rig.b.om();
      CCPAGE* page = om.CurrentPublicPage();
      // The deleted entry's position is kept by an object of the base class. The list therefore
      // stays as long as before, while the count of real annotations drops to 0.
      EXPECT_EQ(page->GetAt(page->GetCount() - 1)->isA(), kCCANNOTATION);
      EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 0);
      // A's annotation: B records no undo for it.
      EXPECT_EQ(om.UndoCount(), 0u);
      EXPECT_FALSE(om.GetConferenceState()->IsDeletePending(1));
    });
    // The deleter's main window is disabled until the arbitrator's answer.
    EXPECT_EQ(count(*deleter, OM_NOTIFY, kOmCodeDisable, false), 1);
    EXPECT_EQ(count(*deleter, OM_NOTIFY, kOmCodeEnable, false), 1);
    // Each round expects exactly one disable and one enable, so the notices of the first must not
    // be carried into the second.
    for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { pc->notices().Clear(); });
  }
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->UndoCount(), 1u); });  // its own deletion
}

TEST_F(AnnotationConference, AnEditForAnAnnotationNotOnThePageChangesNothing) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    CCPAGE* page = om.CurrentPublicPage();
    // Clears the flag first, so that finding it unset at the end proves the edit did not touch the
    // meeting.
    om.GetMeeting(FALSE)->ClearModified();
    const auto before = bytesOf(page);
    // This stroke has an id and points to the page but is never added to the page's list, which is
    // the situation under test. The page does not take it over, so the unique_ptr has to free it.
    auto loose = std::make_unique<CCDRAWANNOTATION>(POINT{1, 1}, 0, 0, 0, RGB(0, 0, 0), 1, CCDRAWANNOTATION::kRopPen);
    loose->SetObjectId(new CCOBJECTID(7, 7));
    loose->SetPage(page);
    auto* cmd = new CCADDPOINTSEDITCOMMAND();
    cmd->AddPoint(EditPoint{3, 3});
    CCEDITANNOTATIONMESSAGE msg(&om, loose.get(), cmd, FALSE, 1);
    // Starts at 5 so that the 0 expected below must have been written by ApplyEdit and cannot be a
    // value left over.
    int toSend = 5;
    EXPECT_EQ(msg.ApplyEdit(&toSend, TRUE), 0);
    EXPECT_EQ(toSend, 0);
    EXPECT_EQ(bytesOf(page), before);
    EXPECT_EQ(om.GetMeeting(FALSE)->IsModified(), 0);
    // Breaks the link to the page before the stroke is destroyed at the end of the Run.
    loose->SetPage(nullptr);
  });
}

TEST_F(AnnotationConference, AnAdditionWithoutAKnownArbitratorWaitsForOne) {
  CCRECTANNOTATION* a = rect(0, 0, 5, 5);
  rig.b.Run([&] {
    CObjectManager& om = *rig.b.om();
    // Keeps the real arbitrator so it can be put back once the addition has been queued without
    // one.
    CCPARTICIPANT* arbitrator = om.GetArbitrator();
    om.SetArbitrator(nullptr);
    ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
    EXPECT_EQ(om.ArbitratorWaitCount(), 1u);
    om.SetArbitrator(arbitrator);
  });
  ASSERT_TRUE(rig.Settle());
  // Still nothing on A: setting the arbitrator again does not send the waiting messages by itself.
  // SendArbitratorWaitList has to be called, as happens next.
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->CountCurrentPageAnnotations(FALSE), 0); });
  rig.b.Run([&] {
    rig.b.om()->SendArbitratorWaitList();
    EXPECT_EQ(rig.b.om()->ArbitratorWaitCount(), 0u);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->CountCurrentPageAnnotations(FALSE), 1); });
  rig.b.Run([&] { EXPECT_EQ(a->m_addPending, 0); });
  EXPECT_EQ(pageBytes(rig.a), pageBytes(rig.b));
}

TEST_F(AnnotationConference, TheArbitratorTakesOverTheAnnotationOfOneWhoLeft) {
  rig.b.Run([this] { ASSERT_EQ(rig.b.om()->AddAnnotation(rect(0, 0, 5, 5), FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    CCANNOTATION* a = om.FirstAnnotation(FALSE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetOwner(), 1);
    // Changes only A's record of participant 1; B is still connected. That is enough for A to
    // treat the owner as gone, so selecting the annotation moves its ownership from 1 to A's own
    // index 0.
    static_cast<void>(om.ParticipantAt(1)->ClearPresent());
    EXPECT_NE(om.SelectAnnotation(a, FALSE, 0), -1);
    EXPECT_NE(a->IsSelected(), 0);
    EXPECT_EQ(a->GetOwner(), 0);
    // Puts the record back, so A again counts B as present when the fixture is taken down.
    static_cast<void>(om.ParticipantAt(1)->SetPresent());
  });
}

TEST_F(AnnotationConference, AReplacementTakesTheOldOnesPlaceOnBoth) {
  rig.b.Run([this] { ASSERT_EQ(rig.b.om()->AddAnnotation(rect(0, 0, 5, 5), FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCANNOTATION* old = om.FirstAnnotation(FALSE);
    // The old rectangle starts at 0 and the new one at 1, so the left bound read on A tells which
    // of the two it has. A count of 1 shows the old one did not stay beside it.
    ASSERT_EQ(om.ReplaceAnnotation(old, rect(1, 1, 9, 9), FALSE), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CCANNOTATION* a = rig.a.om()->FirstAnnotation(FALSE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetBounds()->left, 1);
    EXPECT_EQ(rig.a.om()->CountCurrentPageAnnotations(FALSE), 1);
  });
  EXPECT_EQ(pageBytes(rig.a), pageBytes(rig.b));
  EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmCodeRemoved, false), 1);
}

// ---------------------------------------------------------------- mends

TEST_F(AnnotationConference, AnAdditionForAPlaceholderPageIsDroppedNotFatal) {
  // Only A's copy of the page is marked, so B sees an ordinary page and sends its request as
  // usual.
  rig.a.Run([this] { rig.a.om()->CurrentPublicPage()->SetPlaceholder(1); });
  CCRECTANNOTATION* a = rect(0, 0, 5, 5);
  rig.b.Run([&] { ASSERT_EQ(rig.b.om()->AddAnnotation(a, FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CCPAGE* page = rig.a.om()->CurrentPublicPage();
    EXPECT_EQ(page->GetCount(), 0);
    // Dropping the request must also leave no pending mark on A's page, and the placeholder flag
    // is then taken back.
    EXPECT_FALSE(page->GetState()->IsEditPending());
    page->SetPlaceholder(0);
  });
  // As A dropped the request, no answer came back, and the addition stays pending on B.
  rig.b.Run([&] { EXPECT_EQ(a->m_addPending, 1); });
}

TEST_F(AnnotationConference, AnAnnotationPastItsArbitratedPositionIsNotPlacedNotFatal) {
  CCRECTANNOTATION* a = rect(0, 0, 5, 5);
  rig.b.Run([&] {
    CObjectManager& om = *rig.b.om();
    // Two positions that only B knows of.
    ASSERT_EQ(om.InsertPlaceholderAnnotations(om.CurrentPublicPage(), 0, 2), 1);
    ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([&] {
    // The annotation stays where it was, and the arbitration still counts as finished; a pending
    // mark left here would outlast the answer.
    EXPECT_EQ(rig.b.om()->CurrentPublicPage()->IndexOf(a), 2);
    EXPECT_FALSE(rig.b.om()->GetConferenceState()->IsArbitrationPending(1));
  });
}

TEST_F(AnnotationConference, ADeletionFromAnUnknownSenderIsDropped) {
  const auto bytes = rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // The annotation lives on the stack and ends with this lambda, so the message is handed on as
    // bytes. Its page is cleared before ToBytes, which works because the message was built while
    // the page was set.
    CCRECTANNOTATION loose(POINT{0, 0}, 0, 0, 0, 1, R2_COPYPEN, 0);
    loose.SetObjectId(new CCOBJECTID(9, 9));
    loose.SetPage(om.CurrentPublicPage());
    CCDELETEANNOTATIONMESSAGE msg(&om, &loose, 0, FALSE);
    // The conference has only the indices 0 and 1, so 7 names nobody.
    msg.SetSenderIndex(7);
    msg.SetPhase(1);
    loose.SetPage(nullptr);
    return msg.ToBytes();
  });
  rig.a.Run([&] {
    CObjectManager& om = *rig.a.om();
    // Restores the bytes as if they had come over the link from B; the message is then given to
    // ExecuteReceivedMessage and not used again here.
    auto* msg = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kB, &om, kOmMessageSubsystem));
    ASSERT_NE(msg, nullptr);
    om.ExecuteReceivedMessage(msg);
    EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 0);
  });
  ASSERT_TRUE(rig.Settle());
}

}  // namespace

// ---------------------------------------------------------------- wire forms

namespace {

using namespace wirebytes;

}  // namespace

TEST_F(AnnotationConference, TheAnnotationMessagesWireForms) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPAGE page;
    CCOBJECTID pageId(0x33333333, 0x44444444);
    page.SetId(&pageId);
    CCRECTANNOTATION annot(POINT{0, 0}, 0, 0, 0, 1, R2_COPYPEN, 0);
    annot.SetObjectId(new CCOBJECTID(0x11111111, 0x22222222));
    annot.SetPage(&page);

    // Add, phase 1: the annotation reference, its id, the page id, position -1.
    CCADDANNOTATIONMESSAGE addMsg(&om, &annot);
    addMsg.SetPhase(1);
    Bytes want = head(0x4038, 1);
    // The reference is read from the message itself, so the test fixes its place and width but not
    // its value; it must only differ from 0.
    add32(want, addMsg.GetAnnotationRef());
    addId(want, 0x11111111, 0x22222222);
    addId(want, 0x33333333, 0x44444444);
    add16(want, 0);
    add(want, {0x7D});
    EXPECT_NE(addMsg.GetAnnotationRef(), 0u);
    EXPECT_EQ(addMsg.ToBytes(), want);

    // Replace, phase 0: the reference, the replaced id, the page id.
    CCOBJECTID oldId(0x55555555, 0x66666666);
    CCREPLACEANNOTATIONMESSAGE repMsg(&om, &annot, &oldId);
    want = head(0x4039, 0);
    add32(want, repMsg.GetAnnotationRef());
    addId(want, 0x55555555, 0x66666666);
    addId(want, 0x33333333, 0x44444444);
    add(want, {0x7D});
    EXPECT_EQ(repMsg.ToBytes(), want);

    // Delete, phase 0: annotation id, page id, no placeholder id yet (the
    // nil object), record-undo word; the private flag stays here.
    CCDELETEANNOTATIONMESSAGE delMsg(&om, &annot, 1, FALSE);
    const Bytes delBytes = delMsg.ToBytes();
    want = head(0x403a, 0);
    addId(want, 0x11111111, 0x22222222);
    addId(want, 0x33333333, 0x44444444);
    // Makes sure the range taken below is valid: at least one byte must lie between the two ids
    // and the last three bytes.
    ASSERT_GT(delBytes.size(), want.size() + 3);
    // The last three bytes are the 16-bit undo word and the end byte, so what lies between them
    // and the ids is the nil object. Its bytes are copied into the expected form, and only its
    // size is limited.
    const Bytes nil(delBytes.begin() + static_cast<std::ptrdiff_t>(want.size()), delBytes.end() - 3);
    EXPECT_LE(nil.size(), 3u);  // a mark, not an object
    want.insert(want.end(), nil.begin(), nil.end());
    add16(want, 1);
    add(want, {0x7D});
    EXPECT_EQ(delBytes, want);

    // Edit: annotation id, page id, time stamp, command; restored, the
    // private flag is 0 and the apply flag 1.
    auto* cmd = new CCADDPOINTSEDITCOMMAND();
    cmd->AddPoint(EditPoint{3, 4});
    CCEDITANNOTATIONMESSAGE editMsg(&om, &annot, cmd, TRUE, 0);
    const Bytes editBytes = editMsg.ToBytes();
    want = head(0x403b, 0);
    addId(want, 0x11111111, 0x22222222);
    addId(want, 0x33333333, 0x44444444);
    // Only the start is compared, up to the second id, because the time stamp that follows is not
    // known in advance. The rest is covered by restoring the message and saving it again, which
    // must give the same bytes.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), editBytes.begin()));
    std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
        editBytes.data(), static_cast<DWORD>(editBytes.size()), Rig::kA, &om, kOmMessageSubsystem));
    auto* edit = dynamic_cast<CCEDITANNOTATIONMESSAGE*>(back.get());
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->GetCommand(), nullptr);
    EXPECT_EQ(edit->GetCommand()->isA(), kCCADDPOINTSEDITCOMMAND);
    EXPECT_EQ(edit->ToBytes(), editBytes);

    // Every cut of a good buffer is refused.
    for (const Bytes* b : {&delBytes, &editBytes}) {
      // n stops one short of the full size, so each buffer tried lacks at least its last byte. The
      // unique_ptr frees the message should a cut be accepted.
      for (std::size_t n = 0; n < b->size(); ++n) {
        std::unique_ptr<CCMESSAGE> cut(CCMESSAGE::RestoreFromBuffer(
            b->data(), static_cast<DWORD>(n), Rig::kA, &om, kOmMessageSubsystem));
        EXPECT_EQ(cut, nullptr) << n;
      }
    }
    // Both links are undone by hand, since the objects end in reverse order of declaration: pageId
    // goes before page, which would otherwise still refer to it.
    annot.SetPage(nullptr);
    page.SetId(nullptr);
  });
}
