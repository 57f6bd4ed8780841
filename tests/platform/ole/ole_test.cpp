/*
 * Checks the OLE client library from its stream format up to its dealings with a separate server
 * process. The fixture registers a client document, loads objects from encoded bytes held in
 * memory, and releases whatever is left before it revokes the document. Calls that need the server
 * return OLE_WAIT_FOR_RELEASE at once, and their outcome shows only after messages are pumped, so
 * those tests wait on a status query before they check a result. A server test sets up its test
 * server first, then activates the object, then accepts the server's control connection. From
 * there it compares the lines the server reports with the notifications the client collected.
 */
#include "platform/ole/ole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "platform/user/clipboard.h"
#include "platform/ole/olestream.h"
#include "platform/user/message.h"
#include "tests/common/oletestserver.h"

namespace {

constexpr const char* kClass = "MDTestObject";

// Each call builds equal data, so tests compare against a fresh Sample(). The six native bytes and
// the extents 2540 by 1270 reappear as expected values and offsets below.
ole::ObjectData Sample() {
  ole::ObjectData d;
  d.className = kClass;
  d.type = OT_EMBEDDED;
  d.native = {'n', 'a', 't', 'i', 'v', 'e'};
  d.presentation = ole::Presentation{2540, 1270, ole::SolidPresentationMetafile(2540, 1270, RGB(1, 2, 3))};
  return d;
}

// A stream over bytes, and one that collects what is written.
struct ByteStream {
  // The stream must stay the first member: the callbacks receive its address and cast it back to
  // the whole ByteStream.
  OLESTREAM s;
  OLESTREAMVTBL t;
  std::vector<std::uint8_t> bytes;
  // Only reading moves this position; writing appends at the end of bytes. Set it to 0 to read the
  // same bytes again.
  std::size_t at = 0;
  ByteStream() {
    t.Get = [](LPOLESTREAM p, void* buf, DWORD cb) -> DWORD {
      auto* me = reinterpret_cast<ByteStream*>(p);
      // A read near the end is cut to what is left, and at the end it returns 0. The position
      // therefore never passes the size, and the subtraction cannot wrap.
      const std::size_t n = std::min<std::size_t>(cb, me->bytes.size() - me->at);
      std::memcpy(buf, me->bytes.data() + me->at, n);
      me->at += n;
      return static_cast<DWORD>(n);
    };
    t.Put = [](LPOLESTREAM p, const void* buf, DWORD cb) -> DWORD {
      auto* me = reinterpret_cast<ByteStream*>(p);
      const auto* b = static_cast<const std::uint8_t*>(buf);
      me->bytes.insert(me->bytes.end(), b, b + cb);
      return cb;
    };
    // The stream points at the table inside the same object, so a ByteStream must not be copied or
    // moved once it is built.
    s.lpstbl = &t;
  }
};

// What the client's callback was told.
struct Client {
  // This is first for the same reason as in ByteStream: the callback casts the client pointer back
  // to Client. The table pointer also leads into the object itself, so it must stay in place.
  OLECLIENT c;
  OLECLIENTVTBL t;
  std::vector<OLE_NOTIFICATION> told;
  Client() {
    t.CallBack = [](LPOLECLIENT p, OLE_NOTIFICATION n, LPOLEOBJECT) {
      reinterpret_cast<Client*>(p)->told.push_back(n);
      return 1;
    };
    c.lpvtbl = &t;
  }
};

class OleLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OleRegisterClientDoc("MDData", "(Untitled)", 0, &doc), OLE_OK); }
  void TearDown() override {
    // Objects go before the document, since revoking a document that still has objects answers
    // OLE_ERROR_NOT_EMPTY.
    for (LPOLEOBJECT o : made) {
      // An object with an open server is not released at once. The release is complete when its
      // handle is no longer known, which shows as OLE_ERROR_OBJECT.
      if (OleRelease(o) == OLE_WAIT_FOR_RELEASE)
        EXPECT_TRUE(mdtest::PumpUntil([&] { return OleQueryReleaseStatus(o) == OLE_ERROR_OBJECT; }));
    }
    EXPECT_EQ(OleRevokeClientDoc(doc), OLE_OK);
  }
  // Encodes the data, loads it under the fixture's document and lists the object in made for
  // TearDown. The stream is local, so it exists only during the call. A failed load is recorded as
  // a test failure and may return null.
  LPOLEOBJECT Load(const ole::ObjectData& d, const char* protocol = "StdFileEditing") {
    ByteStream in;
    in.bytes = ole::Encode(d);
    LPOLEOBJECT o = nullptr;
    EXPECT_EQ(OleLoadFromStream(&in.s, protocol, &client.c, doc, "object 1", &o), OLE_OK);
    if (o != nullptr) made.push_back(o);
    return o;
  }

  LHCLIENTDOC doc = 0;
  // Loaded objects are given a pointer to this client, so it belongs to the fixture and outlives
  // their release in TearDown.
  Client client;
  std::vector<LPOLEOBJECT> made;
};

TEST(OleStream, EveryCutAndEveryBadFieldIsAStreamError) {
  const std::vector<std::uint8_t> good = ole::Encode(Sample());
  ASSERT_EQ(good.size(), ole::EncodedSize(Sample()));
  ole::ObjectData back;
  ASSERT_EQ(ole::Decode(good, &back), OLE_OK);
  EXPECT_EQ(back.native, Sample().native);
  EXPECT_EQ(back.presentation->yExt, 1270);
  // Every proper prefix is tried, from no bytes at all to one byte short, so a cut inside any
  // field has to be noticed.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(ole::Decode(std::span(good.data(), n), &back), OLE_ERROR_STREAM) << n;
  struct Patch {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  };
  // The magic, version, type and name length take 4 + 2 + 2 + 2 bytes and "MDTestObject" takes 12,
  // so the native length is at 22. Its 4 bytes and the 6 native bytes put the presentation at 32.
  // A change to the format or to Sample() moves these offsets.
  const std::size_t nativeLen = 4 + 2 + 2 + 2 + std::strlen(kClass);
  const std::size_t presAt = nativeLen + 4 + 6;
  const Patch patches[] = {
      {0, {'M', 'D', 'O', 'X'}},                // magic
      {4, {2, 0}},                              // version
      {6, {4, 0}},                              // type
      {8, {0, 0}},                              // empty class name
      {10, {0}},                                // a zero in the class name
      {nativeLen, {0xFF, 0xFF, 0xFF, 0x7F}},    // native data beyond the stream
      {nativeLen, {0x01, 0x00, 0x00, 0x05}},    // beyond the cap
      {presAt, {2, 0}},                         // presentation flag
      {presAt + 2, {0, 0, 0, 0}},               // zero extent
      {presAt + 10, {0xFF, 0xFF, 0xFF, 0x01}},  // metafile beyond the cap
      {presAt + 14, {9, 0, 9, 0}},              // a metafile header that is none
  };
  for (const Patch& p : patches) {
    // Each patch overwrites bytes in a fresh copy and keeps the length, so exactly one place is
    // wrong at a time.
    std::vector<std::uint8_t> bad = good;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(p.at));
    EXPECT_EQ(ole::Decode(bad, &back), OLE_ERROR_STREAM) << p.at;
  }
}

TEST_F(OleLibrary, ObjectsSaveWhatTheyLoadedAndAnswerTheirQueries) {
  LPOLEOBJECT o = Load(Sample());
  ASSERT_NE(o, nullptr);
  ByteStream out;
  ASSERT_EQ(OleSaveToStream(o, &out.s), OLE_OK);
  // Saving must give back the loaded bytes exactly, not merely an equivalent object.
  EXPECT_EQ(out.bytes, ole::Encode(Sample()));
  DWORD size = 0;
  EXPECT_EQ(OleQuerySize(o, &size), OLE_OK);
  EXPECT_EQ(size, out.bytes.size());
  LONG type = 0;
  EXPECT_EQ(OleQueryType(o, &type), OLE_OK);
  EXPECT_EQ(type, OT_EMBEDDED);
  RECT r{};
  EXPECT_EQ(OleQueryBounds(o, &r), OLE_OK);
  EXPECT_EQ(r.right, 2540);
  // The height comes back negated: the stored extent is 1270, and the bottom edge lies below the
  // origin on an axis that grows upwards.
  EXPECT_EQ(r.bottom, -1270);
  // Nine bytes are an exact fit for the 8 characters of "object 1" and the terminator. With a size
  // of 4, further down, the query is refused.
  char name[9];
  UINT cb = sizeof name;
  EXPECT_EQ(OleQueryName(o, name, &cb), OLE_OK);
  EXPECT_STREQ(name, "object 1");
  cb = 4;
  EXPECT_EQ(OleQueryName(o, name, &cb), OLE_ERROR_SIZE);
  EXPECT_EQ(OleQueryOpen(o), OLE_ERROR_NOT_OPEN);
  // The refused revoke leaves the document registered, so a second object can still be loaded into
  // it below.
  EXPECT_EQ(OleRevokeClientDoc(doc), OLE_ERROR_NOT_EMPTY);
  // Without a presentation there are no bounds and nothing to draw.
  ole::ObjectData blank = Sample();
  blank.presentation.reset();
  LPOLEOBJECT b = Load(blank);
  EXPECT_EQ(OleQueryBounds(b, &r), OLE_ERROR_BLANK);
  // Format 0 starts the enumeration, and each answer is passed in to get the next. The nested call
  // thus checks the second format, and the line after it checks that nothing follows.
  EXPECT_EQ(OleEnumFormats(b, OleEnumFormats(b, 0)), RegisterClipboardFormat("OwnerLink"));
  EXPECT_EQ(OleEnumFormats(b, RegisterClipboardFormat("OwnerLink")), 0u);
}

TEST_F(OleLibrary, LoadsAreRefusedForBadArguments) {
  ByteStream in;
  in.bytes = ole::Encode(Sample());
  LPOLEOBJECT o = nullptr;
  EXPECT_EQ(OleLoadFromStream(&in.s, "Static", &client.c, doc, "x", &o), OLE_ERROR_PROTOCOL);
  // The refused load may have consumed the stream, so it is rewound before the next attempt.
  in.at = 0;
  EXPECT_EQ(OleLoadFromStream(&in.s, "Other", &client.c, doc, "x", &o), OLE_ERROR_PROTOCOL);
  EXPECT_EQ(OleLoadFromStream(&in.s, "StdFileEditing", &client.c, doc + 1000, "x", &o), OLE_ERROR_HANDLE);
  EXPECT_EQ(OleLoadFromStream(&in.s, "StdFileEditing", &client.c, doc, "", &o), OLE_ERROR_NAME);
  EXPECT_EQ(o, nullptr);
  // A dead handle is refused by every call.
  LPOLEOBJECT dead = Load(Sample());
  // The test releases this object itself, so it is taken off the list that TearDown works through.
  made.clear();
  ASSERT_EQ(OleRelease(dead), OLE_OK);
  EXPECT_EQ(OleQueryOpen(dead), OLE_ERROR_OBJECT);
  EXPECT_EQ(OleActivate(dead, 0, TRUE, TRUE, nullptr, nullptr), OLE_ERROR_OBJECT);
  // None of the refused loads may leave an object behind.
  EXPECT_EQ(ole::LiveObjects(), 0u);
}

TEST_F(OleLibrary, WithoutAServerActivationCannotLaunch) {
  mdtest::TempDir windows("olewin");
  // The variable points at a new temporary folder for the length of the test. The folder is
  // declared first, so it is destroyed after the variable that names it.
  mdtest::EnvVar folder("MDWINDIR", windows.path().c_str());
  LPOLEOBJECT o = Load(Sample());
  EXPECT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_ERROR_LAUNCH);
  // Registering does not check that the program exists; the missing file shows only when
  // activation tries to start it.
  ASSERT_TRUE(OleRegisterServer(kClass, "/nonexistent/server"));
  EXPECT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_ERROR_LAUNCH);
  ASSERT_TRUE(OleRegisterServer(kClass, nullptr));
  ole::ObjectData picture = Sample();
  picture.type = OT_STATIC;
  EXPECT_EQ(OleActivate(Load(picture, "Static"), 0, TRUE, TRUE, nullptr, nullptr), OLE_ERROR_STATIC);
}

TEST_F(OleLibrary, AServerOpensChangesAndClosesTheObject) {
  mdtest::OleTestServer server(MD_OLETESTSRV, kClass);
  LPOLEOBJECT o = Load(Sample());
  // The names are set before activation, so the title travels in the open request and comes back
  // in the server's "open" line.
  ASSERT_EQ(OleSetHostNames(o, "MDData", "MDData #1.1"), OLE_OK);
  ASSERT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_WAIT_FOR_RELEASE);
  ASSERT_TRUE(server.Accept());
  EXPECT_EQ(server.Line(), "open 0 MDData #1.1");
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryReleaseStatus(o) == OLE_OK; }));
  EXPECT_EQ(OleQueryReleaseError(o), OLE_OK);
  EXPECT_EQ(OleQueryOpen(o), OLE_OK);
  // The user changes the object: new data and presentation.
  ASSERT_TRUE(server.Send("change edited 00FF00"));
  EXPECT_EQ(server.Line(), "changed");
  // "changed" only says that the server has sent its data. The client takes it in while messages
  // are pumped, so the notification needs its own wait.
  ASSERT_TRUE(mdtest::PumpUntil([&] { return !client.told.empty(); }));
  EXPECT_EQ(client.told, std::vector<OLE_NOTIFICATION>{OLE_CHANGED});
  HANDLE h = nullptr;
  ASSERT_EQ(OleGetData(o, RegisterClipboardFormat("Native"), &h), OLE_OK);
  EXPECT_EQ(GlobalSize(static_cast<HGLOBAL>(h)), 6u);
  EXPECT_EQ(std::memcmp(GlobalLock(static_cast<HGLOBAL>(h)), "edited", 6), 0);
  GlobalUnlock(static_cast<HGLOBAL>(h));
  // An update is answered with the data; then the user closes the server.
  ASSERT_EQ(OleUpdate(o), OLE_WAIT_FOR_RELEASE);
  EXPECT_EQ(server.Line(), "update");
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryReleaseStatus(o) == OLE_OK; }));
  ASSERT_TRUE(server.Send("close"));
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryOpen(o) == OLE_ERROR_NOT_OPEN; }));
  // Only the last notification is compared, because the update before it may have added others.
  EXPECT_EQ(client.told.back(), OLE_CLOSED);
}

TEST_F(OleLibrary, AServerThatDiesCountsAsClosed) {
  mdtest::OleTestServer server(MD_OLETESTSRV, kClass);
  LPOLEOBJECT o = Load(Sample());
  ASSERT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_WAIT_FOR_RELEASE);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryOpen(o) == OLE_OK; }));
  // On "die" the server exits without sending a closing frame, so the client can learn of it only
  // from the lost connection. It still has to report a single OLE_CLOSED.
  ASSERT_TRUE(server.Send("die"));
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryOpen(o) == OLE_ERROR_NOT_OPEN; }));
  EXPECT_EQ(client.told, std::vector<OLE_NOTIFICATION>{OLE_CLOSED});
  // The object lives on and can be opened again.
  ASSERT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_WAIT_FOR_RELEASE);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryOpen(o) == OLE_OK; }));
  // Releasing it closes the server first.
  made.clear();
  ASSERT_EQ(OleRelease(o), OLE_WAIT_FOR_RELEASE);
  // The reopened server's "open" line has not been read yet, so it comes before "closing". Its
  // title is empty because this test sets no host names.
  EXPECT_EQ(server.Line(), "open 0 ");
  EXPECT_EQ(server.Line(), "closing");
  ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryReleaseStatus(o) == OLE_ERROR_OBJECT; }));
}

TEST_F(OleLibrary, ARefusalOrASilentServerEndsTheActivation) {
  {
    // The number after "refuse:" is the status the server sends back, and OleQueryReleaseError
    // must hand on the same 33. The block ends this server before the silent one is set up.
    mdtest::OleTestServer server(MD_OLETESTSRV, kClass, "--open refuse:33");
    LPOLEOBJECT o = Load(Sample());
    ASSERT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_WAIT_FOR_RELEASE);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(mdtest::PumpUntil([&] { return OleQueryReleaseStatus(o) == OLE_OK; }));
    EXPECT_EQ(OleQueryReleaseError(o), 33);
    EXPECT_EQ(OleQueryOpen(o), OLE_ERROR_NOT_OPEN);
  }
  // From here time moves only when the test advances it, so the server's time limit can run out
  // without a real wait.
  kernel::ManualClock clock(1000);
  kernel::ScopedClock scoped(clock);
  mdtest::OleTestServer server(MD_OLETESTSRV, kClass, "--open hang");
  LPOLEOBJECT o = Load(Sample());
  ASSERT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_WAIT_FOR_RELEASE);
  ASSERT_TRUE(server.Accept());
  // Reading the "open" line first makes sure that the server has the request and is silent by
  // choice, not merely slow to start.
  ASSERT_TRUE(server.Line().has_value());
  user::PumpMessages();
  EXPECT_EQ(OleQueryReleaseStatus(o), OLE_BUSY);
  EXPECT_EQ(OleActivate(o, 0, TRUE, TRUE, nullptr, nullptr), OLE_BUSY);
  // The clock is advanced by the value this call returns. The pending activation must then end
  // with OLE_ERROR_COMM, and the object must count as not open.
  const DWORD limit = ole::SetServerTimeLimit(30000);
  user::AdvanceClock(clock, limit);
  user::PumpMessages();
  EXPECT_EQ(OleQueryReleaseStatus(o), OLE_OK);
  EXPECT_EQ(OleQueryReleaseError(o), OLE_ERROR_COMM);
  EXPECT_EQ(OleQueryOpen(o), OLE_ERROR_NOT_OPEN);
  // The server was stopped: its control connection ends.
  EXPECT_EQ(server.Line(), std::nullopt);
}

}  // namespace
