// The OLE annotation with its object open in the test server.
#include <gtest/gtest.h>

#include "notebook/base/memmgr.h"
#include "notebook/model/oannotat.h"
#include "platform/ole/olestream.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "tests/common/oletestserver.h"
#include "tests/notebook/model/oletest.h"

using namespace oletest;

namespace {

// Opened pastes an object, runs verb 0 and waits until the server has taken it; Close reverses
// that. A test that leaves an object open calls Close while the annotation still exists. Tests
// that kill the server or close through the document have no use for it.
class OleServerTest : public OleTest {
 protected:
  // An annotation whose object the server has open.
  std::unique_ptr<CCOLEANNOTATION> Opened(mdtest::OleTestServer& server, std::string* title = nullptr) {
    auto a = Pasted(ObjectOfSize(1500));
    a->DoVerb(0);
    EXPECT_TRUE(server.Accept());
    const auto line = server.Line();
    // The server reports an opening as one line, such as "open 0 MDData #2.3"; dropping the seven
    // characters of "open 0 " leaves the title.
    if (title != nullptr && line) *title = line->substr(std::string("open 0 ").size());
    EXPECT_NE(a->GetStateFlags() & kAnnOleOpen, 0);
    return a;
  }
  // Ends what the server still holds open before the annotation goes.
  void Close(mdtest::OleTestServer& server, CCOLEANNOTATION& a) {
    if (!a.IsItemOpen()) return;
    ASSERT_TRUE(server.Send("close"));
    // Sending the command only asks for the close. The item counts as open until the server's
    // answer has been pumped through the message loop.
    ASSERT_TRUE(mdtest::PumpUntil([&] { return !a.IsItemOpen(); }));
  }
};

TEST_F(OleServerTest, TheServerShowsTheObjectUnderItsPagePositionTitle) {
  mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
  // Both values count from 0 while the title counts from 1, so 1 and 2 appear as "#2.3".
  ole.publicIndex = 1;
  ole.position = 2;
  std::string title;
  auto a = Opened(server, &title);
  EXPECT_EQ(title, "MDData #2.3");
  EXPECT_EQ(a->PeekItem()->m_flags & kItemActivating, 0u);
  EXPECT_TRUE(user::BeepLog().empty());
  Close(server, *a);
  // On no page both numbers are 0.
  auto b = Pasted(ObjectOfSize(1500));
  b->SetPage(nullptr);
  b->DoVerb(0);
  ASSERT_TRUE(server.Accept());
  EXPECT_EQ(server.Line(), "open 0 MDData #0.0");
  Close(server, *b);
}

TEST_F(OleServerTest, AChangeReachesTheMainFrameAndTheReplacementCapturesIt) {
  mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
  auto a = Opened(server);
  std::unique_ptr<CCOLEANNOTATION> replacement;
  // The handler runs inside the notice, while the change record is still alive, and takes the item
  // out of a. That is why a has no item afterwards and why a non-null replacement tells the pump
  // loop that the notice arrived.
  ole.onChanged = [&](CCOLEANNOTATION* old) { replacement = ReplaceAsMainFrame(old); };
  ASSERT_TRUE(server.Send("change edited 00FF00"));
  ASSERT_TRUE(mdtest::PumpUntil([&] { return replacement != nullptr; }));
  ASSERT_EQ(ole.notices.size(), 1u);
  EXPECT_EQ(ole.notices[0].code, kOmNotifyOleChanged);
  EXPECT_EQ(ole.notices[0].annotation, a.get());
  EXPECT_EQ(a->PeekItem(), nullptr);
  ASSERT_NE(replacement->PeekItem(), nullptr);
  EXPECT_EQ(replacement->PeekItem()->m_flags & 0x41u, 0u);
  // The replacement's band holds the server's new data.
  void* data = replacement->GetObjectData();
  ASSERT_NE(data, nullptr);
  ole::ObjectData d;
  ASSERT_EQ(ole::Decode(std::span(static_cast<const std::uint8_t*>(data), replacement->GetNativeSize()), &d), OLE_OK);
  MmGlobalFreePtr(data);
  EXPECT_EQ(std::string(d.native.begin(), d.native.end()), "edited");
  // A received copy draws the new presentation.
  auto copy = Received(*replacement);
  CClientDC dc(hwnd);
  copy->Draw(dc.GetSafeHdc(), nullptr);
  // One inch at 96 pixels to the inch gives the 96 x 96 square, and the colour is the 00FF00 sent
  // with the change. Any pixel left from the old presentation would lower the count.
  EXPECT_EQ(CountColour(RECT{0, 0, 96, 96}, RGB(0, 255, 0)), 96 * 96);
  // Closing in the server: code 13 and the open flag goes.
  replacement->SetStateFlags(kAnnOleOpen);
  ASSERT_TRUE(server.Send("close"));
  ASSERT_TRUE(mdtest::PumpUntil([&] { return (replacement->GetStateFlags() & kAnnOleOpen) == 0; }));
  EXPECT_EQ(ole.notices.back().code, kOmNotifyOleClosed);
  EXPECT_EQ(ole.notices.back().annotation, replacement.get());
}

TEST_F(OleServerTest, AServerThatDiesCountsAsClosed) {
  mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
  auto a = Opened(server);
  ASSERT_TRUE(server.Send("die"));
  // No close was requested, so the fall of the flag can only come from noticing that the server is
  // gone.
  ASSERT_TRUE(mdtest::PumpUntil([&] { return (a->GetStateFlags() & kAnnOleOpen) == 0; }));
  EXPECT_EQ(ole.notices.back().code, kOmNotifyOleClosed);
  EXPECT_FALSE(a->IsItemOpen());
}

TEST_F(OleServerTest, WhileTheServerIsBusyTheVerbIsRefused) {
  mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject", "--update hang");
  auto a = Opened(server);
  // The hanging server never finishes this update, which keeps the object's asynchronous operation
  // pending while the verb is tried.
  ASSERT_EQ(OleUpdate(a->PeekItem()->GetObject()), OLE_WAIT_FOR_RELEASE);
  user::ClearBeepLog();
  a->DoVerb(0);
  EXPECT_EQ(user::BeepLog(), std::vector<UINT>{0x10});
  // A server stuck in an update is ended with "die" instead of the Close helper.
  ASSERT_TRUE(server.Send("die"));
  ASSERT_TRUE(mdtest::PumpUntil([&] { return !a->IsItemOpen(); }));
}

TEST_F(OleServerTest, OpenObjectsCloseOnePerCall) {
  mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
  auto a = Opened(server);
  auto b = Opened(server);
  EXPECT_FALSE(doc->CheckObjectsClosed(FALSE));
  EXPECT_NE(OleActivityWord() & kOleObjectsOpen, 0u);
  // DoVerb refuses while objects are recorded open.
  user::ClearBeepLog();
  a->DoVerb(0);
  EXPECT_EQ(user::BeepLog(), std::vector<UINT>{0x10});
  // The update during the first close reports a change to the main
  // frame, which asks the document to close objects while the walk runs.
  std::vector<BOOL> nested;
  // The nested call passes choice 2 while the outer walk runs with 1. It has to return FALSE and
  // leave the stored choice alone, or the walk would go on under a different choice.
  ole.onChanged = [&](CCOLEANNOTATION*) { nested.push_back(doc->CloseOpenObjects(TRUE, 2, FALSE)); };
  // FALSE means the walk is not finished: a has been closed and b still waits for the next call.
  EXPECT_FALSE(doc->CloseOpenObjects(TRUE, 1, FALSE));
  EXPECT_EQ(nested, std::vector<BOOL>{FALSE});
  EXPECT_EQ(doc->GetUpdateChoice(), 1);
  ole.onChanged = nullptr;
  EXPECT_EQ(a->PeekItem(), nullptr);
  EXPECT_NE(b->PeekItem(), nullptr);
  // This closes b, the last open object, yet still returns FALSE, and the 2 passed here does not
  // displace the 1 the walk began with. Only the next call, which finds nothing open, returns TRUE
  // and resets the choice to 0 along with both activity bits.
  EXPECT_FALSE(doc->CloseOpenObjects(TRUE, 2, FALSE));
  EXPECT_EQ(b->PeekItem(), nullptr);
  EXPECT_EQ(doc->GetUpdateChoice(), 1);
  EXPECT_TRUE(doc->CloseOpenObjects(TRUE, 1, FALSE));
  EXPECT_EQ(doc->GetUpdateChoice(), 0);
  EXPECT_EQ(OleActivityWord() & (kOleObjectsOpen | kOleClosingObjects), 0u);
  EXPECT_EQ(a->GetStateFlags() & kAnnOleOpen, 0);
}

}  // namespace
