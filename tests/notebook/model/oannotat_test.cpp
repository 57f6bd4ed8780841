/*
 * Follows an OLE annotation through its life: an object is pasted, captured into a band, saved,
 * restored, drawn, opened by a verb and offered to the clipboard. A restored annotation starts
 * without an item and loads it from its band at the first draw, so the tests of bad or missing
 * data build a band by hand, stream it and read it back. Outcomes are read from pixel counts and
 * from the logs of message boxes and beeps. The OLE activity word, the memory limit and the
 * message box script outlive a single call, so tests that change them put them back.
 */
#include "notebook/model/oannotat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "notebook/base/memmgr.h"
#include "notebook/model/compress.h"
#include "notebook/model/objectid.h"
#include "platform/afx/afxdc.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/user/clipboard.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "tests/notebook/base/kitbytes.h"
#include "tests/notebook/model/modeltest.h"
#include "tests/notebook/model/oletest.h"

using namespace oletest;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// One inch at 96 pixels per inch, which is the size 2540 hundredths of a millimetre come to. It is
// also the area a pasted object with the usual picture covers before any move.
constexpr RECT kInch{0, 0, 96, 96};

// The position of the stored native size and type in a value-stream body
// (the last place where the size is followed by the type).
std::size_t NativeFieldsAt(const kitbytes::Bytes& body, DWORD size, WORD type) {
  // Searches from the end because the same bytes can occur earlier, for instance where a plain
  // band's size equals the native size. The first position tried is size - 7, so the six bytes
  // compared stop short of the object's closing byte. The body must hold at least 6 bytes, as the
  // start is an unsigned difference.
  for (std::size_t i = body.size() - 6; i-- > 0;) {
    DWORD v = 0;
    std::memcpy(&v, &body[i], 4);
    if (v == size && body[i + 4] == (type & 0xFF) && body[i + 5] == (type >> 8)) return i;
  }
  // This marks the test as failed but does not stop it; the caller goes on with position 0.
  ADD_FAILURE() << "no native fields";
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- capture

struct CaptureCase {
  // The size of the object's stream form, whether its bytes compress well, and the blob kind the
  // capture is expected to choose.
  std::size_t total;
  bool packable;
  WORD kind;
};

class OleCapture : public OleTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(OleCapture, NativeDataBecomesTheOneBandOfItsKind) {
  const CaptureCase c = GetParam();
  // Kept for the end of the test, where its encoding is compared byte for byte with what the band
  // gives back.
  const ole::ObjectData d = ObjectOfSize(c.total, c.packable);
  auto a = Pasted(d);
  ASSERT_EQ(a->Bands().size(), 1u);
  const CCCACHABLEBLOB& blob = *a->Bands().front()->blob;
  EXPECT_EQ(a->GetNativeSize(), c.total);
  EXPECT_EQ(blob.GetKind(), c.kind);
  if (c.kind == kOleBlobPlain) EXPECT_EQ(blob.GetTotalSize(), c.total);
  if (c.kind == kOleBlobPacked) EXPECT_LT(blob.GetTotalSize(), c.total);
  EXPECT_EQ(a->GetObjectType(), OT_EMBEDDED);
  // As long as the text form of an object id: 8 hex digits, an underscore and 8 more.
  EXPECT_EQ(a->GetObjectName().size(), 17u);
  // The data unpacks to the object's stream form.
  void* data = a->GetObjectData();
  ASSERT_NE(data, nullptr);
  const std::vector<std::uint8_t> expected = ole::Encode(d);
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
  // GetObjectData hands out a block of its own, which the caller has to free.
  MmGlobalFreePtr(data);
}

// The sizes lie on both sides of the packing limit: 1024 packable bytes stay plain, while 1025 are
// packed. With 1025 bytes that do not pack, the band stays plain although the limit is passed.
INSTANTIATE_TEST_SUITE_P(Sizes, OleCapture,
                         ::testing::Values(CaptureCase{1024, true, kOleBlobPlain},
                                           CaptureCase{1025, false, kOleBlobPlain},
                                           CaptureCase{1025, true, kOleBlobPacked},
                                           CaptureCase{200000, true, kOleBlobPacked}));

TEST_F(OleTest, TheFirstSaveCapturesIntoABlobOfTheMeetingsDictionary) {
  auto a = Pasted(ObjectOfSize(3000, true));
  // Drops the band made by the paste, so that the save finds none and has to capture from the item
  // again.
  a->RemoveAllBands();
  const kitbytes::Bytes body = kitbytes::streamBody(a.get());
  ASSERT_EQ(a->Bands().size(), 1u);
  const CCCACHABLEBLOB* blob = a->Bands().front()->blob.get();
  ASSERT_NE(blob->GetObjectId(), nullptr);
  EXPECT_NE(ole.publicIds.find(blob->GetObjectId()), nullptr);
  // Takes the entry out of the dictionary while the blob and its id still exist.
  a->Bands().front()->blob->Unregister(&ole.publicIds);
}

TEST_F(OleTest, ACaptureThatFailsWhileSavingFailsTheSave) {
  auto a = Pasted(ObjectOfSize(3000, true));
  a->RemoveAllBands();
  const auto limit = kernel::GlobalMemoryLimit();
  // With no global memory to be had the capture cannot get its block. Both saves run under this
  // limit, and it is lifted before the checks so that a failed check cannot leave it in force.
  kernel::SetGlobalMemoryLimit(0);
  const int streamCause = modeltest::fileCause([&] { static_cast<void>(kitbytes::streamBody(a.get())); });
  const int fileCause = modeltest::fileCause([&] { static_cast<void>(kitbytes::fileBytes(a.get())); });
  kernel::SetGlobalMemoryLimit(limit);
  // The same failed capture surfaces as a different cause on each medium: generic from the stream,
  // diskFull from the file. Neither attempt may leave a half-made band behind.
  EXPECT_EQ(streamCause, CFileException::generic);
  EXPECT_EQ(fileCause, CFileException::diskFull);
  EXPECT_TRUE(a->Bands().empty());
}

// ---------------------------------------------------------------- loading and drawing

namespace {

// An annotation as a file or a peer gives it: the band blob holds the bytes
// (or nothing yet), with the kind and native size claimed; no item.
class OleReceived : public OleTest {
 protected:
  // Builds the annotation by a round trip: paste a real object, swap its band for one with the
  // given bytes, stream it, overwrite the native size in the stream and read it back. The claimed
  // size can therefore disagree with the bytes. Returns null, with a failure recorded, if the
  // stream does not restore.
  std::unique_ptr<CCOLEANNOTATION> WithBand(WORD kind, const std::vector<std::uint8_t>& stored, DWORD nativeSize,
                                            bool complete = true) {
    auto a = Pasted(ObjectOfSize(1000));
    // Read before the patch, because this value is what NativeFieldsAt looks for in the stream.
    const DWORD real = a->GetNativeSize();
    a->RemoveAllBands();
    // Stays null for an incomplete band; the blob then states its size but holds no data.
    void* block = nullptr;
    if (complete) {
      block = MmGlobalAllocPtr(GMEM_MOVEABLE, static_cast<DWORD>(stored.size()), 0);
      std::memcpy(block, stored.data(), stored.size());
    }
    // The band is in place before the save, so the stream carries these bytes and not a new
    // capture of the item.
    EXPECT_EQ(a->AddBand(new CCCACHABLEBLOB(kind, static_cast<DWORD>(stored.size()), block), DWORD{0}, DWORD{0}), 1);
    kitbytes::Bytes body = kitbytes::streamBody(a.get());
    std::memcpy(&body[NativeFieldsAt(body, real, OT_EMBEDDED)], &nativeSize, 4);
    auto restored = kitbytes::as<CCOLEANNOTATION>(kitbytes::fromStream(body));
    EXPECT_NE(restored, nullptr);
    if (restored) restored->SetPage(annottest::FakePage());
    // The data comes from participant 0.
    if (restored && !complete) restored->SetBlobSource(0);
    return restored;
  }
};

}  // namespace

TEST_F(OleTest, AReceivedAnnotationLoadsAtItsFirstDrawAndShowsThePresentation) {
  auto sent = Pasted(ObjectOfSize(2000));
  auto a = Received(*sent);
  ASSERT_NE(a, nullptr);
  // Restoring alone makes no item; the native size checked next is known from the stored fields
  // without loading.
  EXPECT_EQ(a->PeekItem(), nullptr);
  EXPECT_EQ(a->GetNativeSize(), sent->GetNativeSize());
  a->MoveTo(POINT{10, 10});
  CClientDC dc(hwnd);
  EXPECT_EQ(a->Draw(dc.GetSafeHdc(), nullptr), 1);
  ASSERT_NE(a->PeekItem(), nullptr);
  // The one-inch picture moved to (10, 10) fills 10 to 106 both ways, 96 * 96 = 9216 pixels. The
  // strip above and to the left must stay free of its colour.
  EXPECT_EQ(CountColour(RECT{10, 10, 106, 106}, kObjectColour), 96 * 96);
  EXPECT_EQ(CountColour(RECT{0, 0, 10, 10}, kObjectColour), 0);
  EXPECT_TRUE(user::MessageBoxLog().empty());
}

TEST_F(OleTest, BothMembersDrawTheSamePixels) {
  auto here = Pasted(ObjectOfSize(5000, true, RGB(200, 30, 30)));
  CClientDC dc(hwnd);
  here->Draw(dc.GetSafeHdc(), nullptr);
  const auto mine = Snapshot();
  // The other member has only what the value stream carried.
  auto there = Received(*here);
  ASSERT_NE(there, nullptr);
  // The sender is destroyed and the window whitened before the second draw, so the pixels compared
  // can come neither from the first annotation nor from its drawing.
  here.reset();
  PatBlt(dc.GetSafeHdc(), 0, 0, kWidth, kHeight, WHITENESS);
  there->Draw(dc.GetSafeHdc(), nullptr);
  EXPECT_EQ(Snapshot(), mine);
}

TEST_F(OleReceived, AnIncompleteBandDrawsThePlaceholderAndDoesNotLoad) {
  const std::vector<std::uint8_t> bytes = ole::Encode(ObjectOfSize(1500));
  auto a = WithBand(kOleBlobPlain, bytes, 1500, false);
  ASSERT_NE(a, nullptr);
  a->MoveTo(POINT{0, 0});
  const auto before = Snapshot();
  CClientDC dc(hwnd);
  a->Draw(dc.GetSafeHdc(), nullptr);
  // Missing data is a transfer still under way, not a failure: no item is made, the status says
  // so, something is drawn, and no message appears.
  EXPECT_EQ(a->PeekItem(), nullptr);
  EXPECT_EQ(a->GetStatusShown(), kPictureStatusTransfer);
  EXPECT_GT(Changed(before), 0);
  EXPECT_TRUE(user::MessageBoxLog().empty());
}

// One kind of damage: a label for the trace, the blob kind claimed, the bytes in the band and the
// native size written to the stream.
struct BadData {
  const char* what;
  WORD kind;
  std::vector<std::uint8_t> stored;
  DWORD nativeSize;
};

class OleBadData : public OleReceived, public ::testing::WithParamInterface<int> {};

TEST_P(OleBadData, ShowsTheLoadFailureOnceDrawsInvertedAndRefusesToOpen) {
  const std::vector<std::uint8_t> good = ole::Encode(ObjectOfSize(1800, true));
  std::vector<std::uint8_t> packed(good.size());
  // CompressBlock returns the packed length, and the buffer, first as large as the input, is cut
  // down to it.
  packed.resize(CompressBlock(packed.data(), static_cast<DWORD>(packed.size()), good.data(), static_cast<DWORD>(good.size())));
  std::vector<std::uint8_t> foreign = good;
  std::memcpy(foreign.data(), "\x01\x05\x00\x00", 4);  // some other library's header
  // The claimed size for this case is that of the cut bytes, so the sizes agree and it is the
  // contents that fail to load.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 900);
  const BadData cases[] = {
      {"another library's stream", kOleBlobPlain, foreign, static_cast<DWORD>(foreign.size())},
      {"cut short", kOleBlobPlain, cut, static_cast<DWORD>(cut.size())},
      {"packed, unpacks shorter than claimed", kOleBlobPacked, packed, static_cast<DWORD>(good.size() + 10)},
      {"packed, unpacks longer than claimed", kOleBlobPacked, packed, static_cast<DWORD>(good.size() - 10)},
      {"plain, claims more than the band holds", kOleBlobPlain, good, static_cast<DWORD>(good.size() + 1)},
  };
  const BadData& c = cases[GetParam()];
  SCOPED_TRACE(c.what);
  auto a = WithBand(c.kind, c.stored, c.nativeSize);
  ASSERT_NE(a, nullptr);
  // The pixel count below looks at kInch, so the annotation has to cover exactly that square.
  ASSERT_EQ(std::memcmp(a->GetBounds(), &kInch, sizeof kInch), 0);
  CClientDC dc(hwnd);
  a->Draw(dc.GetSafeHdc(), nullptr);
  a->Draw(dc.GetSafeHdc(), nullptr);
  // Two draws, one message: the first failure is remembered and the second draw does not report it
  // again.
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
  EXPECT_EQ(user::MessageBoxLog()[0].text, "Cannot load an OLE annotation.");
  EXPECT_EQ(a->IsLoadFailureShown(), 1);
  // Inverted twice: white again; once more makes it black.
  a->Draw(dc.GetSafeHdc(), nullptr);
  EXPECT_EQ(CountColour(kInch, kBlack), 96 * 96);
  user::ClearBeepLog();
  // A verb on an annotation whose failure was shown is refused with a beep, and it does not set
  // the open flag.
  a->DoVerb(0);
  ASSERT_EQ(user::BeepLog().size(), 1u);
  EXPECT_EQ(user::BeepLog()[0], 0x10u);
  EXPECT_EQ(a->GetStateFlags() & kAnnOleOpen, 0);
  EXPECT_EQ(a->Activate(), -1);
  EXPECT_EQ(user::BeepLog().size(), 1u);  // reported already: no beep
  // Forgets that the failure was shown, so the next draw tries the load again and reports it a
  // second time.
  a->ResetState();
  EXPECT_EQ(a->IsLoadFailureShown(), 0);
  a->Draw(dc.GetSafeHdc(), nullptr);
  EXPECT_EQ(user::MessageBoxLog().size(), 2u);
}

// The range gives the indexes 0 to 4 into the cases array of the test body. A case added there is
// not run until the upper bound grows with it.
INSTANTIATE_TEST_SUITE_P(Cases, OleBadData, ::testing::Range(0, 5));

// A native size far beyond what the packed band's codes can stand for
// takes no room for it: a band of a few KB cannot have 200 MB taken.
TEST_F(OleReceived, APackedSizeItsCodesCannotStandForTakesNoRoom) {
  const std::vector<std::uint8_t> good = ole::Encode(ObjectOfSize(1800, true));
  std::vector<std::uint8_t> packed(good.size());
  packed.resize(CompressBlock(packed.data(), static_cast<DWORD>(packed.size()), good.data(), static_cast<DWORD>(good.size())));
  ASSERT_FALSE(packed.empty());
  // 200 << 20 is 209,715,200 bytes, against an object of about 1800.
  constexpr DWORD kClaim = 200u << 20;
  auto a = WithBand(kOleBlobPacked, packed, kClaim);
  ASSERT_NE(a, nullptr);
  // Reset once the annotation exists, so that the rise measured belongs to GetObjectData. Watching
  // the peak also catches a large block that was taken and freed again before the null return.
  kernel::ResetGlobalMemoryPeak();
  const std::uint64_t before = kernel::GlobalMemoryPeak();
  EXPECT_EQ(a->GetObjectData(), nullptr);
  EXPECT_LT(kernel::GlobalMemoryPeak() - before, std::uint64_t{1} << 20);
}

// ---------------------------------------------------------------- bounds

TEST_F(OleTest, BoundsInHundredthsOfAMillimetreBecomeDevicePixels) {
  // The picture given, the object rectangle expected in hundredths of a millimetre, the pixel size
  // expected, and whether InitBounds finds bounds. The bottoms are negative because y grows
  // upwards in those units.
  struct Case {
    std::optional<ole::Presentation> pres;
    RECT object;
    LONG w, h;
    BOOL found;
  };
  // Pixels are hundredths of a millimetre * 96 / 2540: 5080 gives 192 and 1270 gives 48. Without a
  // picture the object falls back to 1000 by 1000, which is 37.8 and comes out as 38, and
  // InitBounds returns FALSE.
  const auto mf = ole::SolidPresentationMetafile(100, 100, kObjectColour);
  const Case cases[] = {
      {ole::Presentation{2540, 2540, mf}, RECT{0, 0, 2540, -2540}, 96, 96, TRUE},
      {ole::Presentation{5080, 1270, mf}, RECT{0, 0, 5080, -1270}, 192, 48, TRUE},
      {std::nullopt, RECT{0, 0, 1000, -1000}, 38, 38, FALSE},
  };
  for (const Case& c : cases) {
    ole::ObjectData d = ObjectOfSize(500);
    d.presentation = c.pres;
    auto a = Pasted(d);
    CClientDC dc(hwnd);
    RECT r{};
    EXPECT_EQ(a->InitBounds(dc.GetSafeHdc(), &r), c.found);
    EXPECT_EQ(std::memcmp(&a->GetObjectBounds(), &c.object, sizeof(RECT)), 0);
    EXPECT_EQ(a->GetBounds()->right, c.w);
    EXPECT_EQ(a->GetBounds()->bottom, c.h);
    SIZE s{};
    a->GetSize(&s);
    EXPECT_EQ(s.cx, c.w);
    EXPECT_EQ(s.cy, c.h);
  }
  // All zeros: 120 x 100.
  CCOLEANNOTATION empty;
  CClientDC dc(hwnd);
  RECT r{};
  EXPECT_FALSE(empty.InitBounds(dc.GetSafeHdc(), &r));
}

TEST_F(OleTest, AnObjectWithoutPresentationIsDrawnInverted) {
  ole::ObjectData d = ObjectOfSize(600);
  d.presentation.reset();
  auto a = Pasted(d);
  CClientDC dc(hwnd);
  a->Draw(dc.GetSafeHdc(), nullptr);
  // The fallback size of 38 pixels a side is inverted from white to black. Having no picture is
  // not a load failure, hence no message.
  EXPECT_EQ(CountColour(RECT{0, 0, 38, 38}, kBlack), 38 * 38);
  EXPECT_TRUE(user::MessageBoxLog().empty());
}

TEST_F(OleTest, ADrawWhileTheItemDrawsDoesNotCallOleOrInvert) {
  auto a = Pasted(ObjectOfSize(600));
  // Imitates a draw that arrives while the item is already drawing. The inner draw has to leave
  // the window white and the flag set, since the flag belongs to the outer draw.
  a->PeekItem()->m_flags |= kItemDrawing;
  CClientDC dc(hwnd);
  a->Draw(dc.GetSafeHdc(), nullptr);
  EXPECT_EQ(CountColour(kInch, kWhite), 96 * 96);
  EXPECT_NE(a->PeekItem()->m_flags & kItemDrawing, 0u);
}

// ---------------------------------------------------------------- verbs

TEST_F(OleTest, EachRefusalOfAVerbBeepsAndDoesNothingElse) {
  struct Case {
    const char* what;
    std::function<void(CCOLEANNOTATION&)> arrange;
  };
  // The first two cases set the shared activity word; the others change the annotation or its
  // item.
  const Case cases[] = {
      {"objects open", [](CCOLEANNOTATION&) { OleActivityWord() = kOleObjectsOpen; }},
      {"closing objects", [](CCOLEANNOTATION&) { OleActivityWord() = kOleClosingObjects; }},
      {"no item", [](CCOLEANNOTATION& a) { a.RemoveAllBands(), a.DeleteItem(); }},
      {"item busy", [](CCOLEANNOTATION& a) { a.GetItem()->m_flags |= kItemChangePassed; }},
      {"load failure shown", [](CCOLEANNOTATION& a) { a.DeleteItem(), a.RemoveAllBands(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Pasted(ObjectOfSize(700));
    // Cleared before the case is arranged, so that nothing but the case's own condition can cause
    // the refusal.
    OleActivityWord() = 0;
    c.arrange(*a);
    // The logs are cleared after arranging, so the single beep counted below comes from DoVerb.
    user::ClearBeepLog();
    user::ClearMessageBoxLog();
    a->DoVerb(0);
    ASSERT_EQ(user::BeepLog().size(), 1u);
    EXPECT_EQ(user::BeepLog()[0], 0x10u);
    EXPECT_EQ(a->GetStateFlags() & kAnnOleOpen, 0);
    EXPECT_TRUE(user::MessageBoxLog().empty());
    OleActivityWord() = 0;
  }
}

TEST_F(OleTest, WithoutARegisteredServerActivationShowsTheServerMessage) {
  auto a = Pasted(ObjectOfSize(700));
  a->DoVerb(0);
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
  EXPECT_NE(user::MessageBoxLog()[0].text.find("The server application cannot be found."), std::string::npos);
  EXPECT_EQ(a->GetStateFlags() & kAnnOleOpen, 0);
  // The failed activation has to undo its marks: neither the annotation counts as open nor the
  // item as activating. The user gets the message and no beep on top of it.
  EXPECT_EQ(a->PeekItem()->m_flags & kItemActivating, 0u);
  EXPECT_TRUE(user::BeepLog().empty());
}

TEST_F(OleTest, AStaticObjectAnswersADoubleClickWithABeep) {
  auto a = Pasted(ObjectOfSize(700, false, kObjectColour, OT_STATIC));
  // Activate answers 0 here and -1 after a load failure, and the beep differs from the one for a
  // refused verb.
  EXPECT_EQ(a->Activate(), 0);
  ASSERT_EQ(user::BeepLog().size(), 1u);
  EXPECT_EQ(user::BeepLog()[0], 0x30u);
  EXPECT_TRUE(user::MessageBoxLog().empty());
}

// ---------------------------------------------------------------- stored form

TEST_F(OleTest, TheStoredFormKeepsItsFieldsOnBothMedia) {
  auto a = Pasted(ObjectOfSize(1500));
  // Run on the copy from each medium. The assertion on the band count leaves only this lambda,
  // which is enough to protect the front() after it.
  const auto check = [&](const CCOLEANNOTATION& b) {
    EXPECT_EQ(b.GetNativeSize(), a->GetNativeSize());
    EXPECT_EQ(b.GetObjectType(), a->GetObjectType());
    EXPECT_EQ(b.GetObjectName(), a->GetObjectName());
    EXPECT_EQ(b.GetDisplayState() & 0x01, 0x01);
    ASSERT_EQ(b.Bands().size(), 1u);
    EXPECT_EQ(b.Bands().front()->blob->GetKind(), kOleBlobPlain);
  };
  auto s = kitbytes::as<CCOLEANNOTATION>(kitbytes::fromStream(kitbytes::streamBody(a.get())));
  ASSERT_NE(s, nullptr);
  check(*s);
  kitbytes::Bytes file = kitbytes::fileBytes(a.get());
  // fileBytes starts with the file magic, while fromFile takes the bytes that follow it.
  file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kitbytes::kFileMagic.size()));
  auto f = kitbytes::as<CCOLEANNOTATION>(kitbytes::fromFile(file));
  ASSERT_NE(f, nullptr);
  check(*f);
  // The layout version comes first and the object's fields last.
  const kitbytes::Bytes body = kitbytes::streamBody(a.get());
  const std::string name = a->GetObjectName();
  ASSERT_GT(body.size(), name.size());
  // (then the object's closing byte)
  EXPECT_EQ(std::string(body.end() - 1 - static_cast<std::ptrdiff_t>(name.size()), body.end() - 1), name);
}

TEST_F(OleTest, ARestoredTypeOrNameOutOfRangeIsABadRead) {
  auto a = Pasted(ObjectOfSize(1200));
  kitbytes::Bytes body = kitbytes::streamBody(a.get());
  // Four bytes past the start of the native size lies the low byte of the type; 9 is a type the
  // restore must reject.
  body[NativeFieldsAt(body, a->GetNativeSize(), OT_EMBEDDED) + 4] = 9;
  EXPECT_EQ(modeltest::fileCause([&] { static_cast<void>(kitbytes::fromStream(body)); }), CFileException::generic);
}

// ---------------------------------------------------------------- clipboard

TEST_F(OleTest, ClipboardFormatsFollowTheObjectsFormats) {
  // An earlier fatal error of the task (a test's) stops all rendering.
  ASSERT_FALSE(MmIsFatal()) << "run this test apart from those that end in a fatal error, as ctest does";
  auto a = Pasted(ObjectOfSize(900));
  const UINT native = RegisterClipboardFormat("Native");
  // With a null size pointer the call only asks whether the format is available: 1 for yes, null
  // for no. With a pointer it renders the data, stores the size and returns a block the caller
  // frees.
  EXPECT_EQ(a->RenderClipboardFormat(nullptr, native), reinterpret_cast<HGLOBAL>(1));
  EXPECT_EQ(a->RenderClipboardFormat(nullptr, CF_METAFILEPICT), reinterpret_cast<HGLOBAL>(1));
  EXPECT_EQ(a->RenderClipboardFormat(nullptr, CF_TEXT), nullptr);
  DWORD cb = 7;
  EXPECT_EQ(a->RenderClipboardFormat(&cb, CF_TEXT), nullptr);
  HGLOBAL h = a->RenderClipboardFormat(&cb, CF_METAFILEPICT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cb, GlobalSize(h));
  const auto* pict = static_cast<const METAFILEPICT*>(GlobalLock(h));
  EXPECT_EQ(pict->mm, MM_ANISOTROPIC);
  EXPECT_EQ(pict->xExt, 2540);
  // The metafile is a handle of its own inside the block, and GlobalFree would not release it.
  DeleteMetaFile(pict->hMF);
  GlobalUnlock(h);
  GlobalFree(h);
  h = a->RenderClipboardFormat(&cb, native);
  ASSERT_NE(h, nullptr);
  // The size is that of the native data alone, not of the whole stream form that the band stores.
  EXPECT_EQ(cb, ObjectOfSize(900).native.size());
  GlobalFree(h);
  EXPECT_TRUE(user::MessageBoxLog().empty());
  // A static object offers its picture only.
  auto s = Pasted(ObjectOfSize(900, false, kObjectColour, OT_STATIC));
  EXPECT_EQ(s->RenderClipboardFormat(nullptr, native), nullptr);
  EXPECT_EQ(s->RenderClipboardFormat(nullptr, CF_METAFILEPICT), reinterpret_cast<HGLOBAL>(1));
}

TEST_F(OleTest, PastingAnEmbeddedObjectFollowsTheOrderOfTheFormats) {
  const UINT native = RegisterClipboardFormat("Native");
  const UINT link = RegisterClipboardFormat("OwnerLink");
  struct Case {
    std::vector<UINT> formats;
    BOOL expected;
  };
  // An embedded object needs Native ahead of OwnerLink; formats before or between them do not
  // matter. The reverse order or Native alone is refused.
  const Case cases[] = {
      {{native, link}, TRUE},
      {{CF_TEXT, native, CF_METAFILEPICT, link}, TRUE},
      {{link, native}, FALSE},
      {{native}, FALSE},
      {{}, FALSE},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenClipboard(hwnd));
    EmptyClipboard();
    // A null handle announces the format without data, which is enough for a test of the order.
    for (UINT f : c.formats) SetClipboardData(f, nullptr);
    CloseClipboard();
    EXPECT_EQ(CEmbeddedItem::CanPasteEmbeddedObject(), c.expected);
  }
  // Leaves no announced formats behind for later tests.
  ASSERT_TRUE(OpenClipboard(hwnd));
  EmptyClipboard();
  CloseClipboard();
}

// ---------------------------------------------------------------- the document and the report

TEST_F(OleTest, TheDocumentIsRegisteredUnderTheApplicationsName) {
  std::string app, name;
  ASSERT_TRUE(ole::QueryClientDoc(doc->GetHandle(), &app, &name));
  EXPECT_EQ(app, "MDData");
  EXPECT_EQ(name, "(Untitled)");
  auto a = Pasted(ObjectOfSize(700));
  // The document counts items, not annotations: ReleaseResources takes the item out, ResetState
  // brings it back, and destroying the annotation removes it for good.
  EXPECT_EQ(doc->GetCount(), 1u);
  a->ReleaseResources();
  EXPECT_EQ(doc->GetCount(), 0u);
  a->ResetState();
  EXPECT_EQ(doc->GetCount(), 1u);
  a.reset();
  EXPECT_EQ(doc->GetCount(), 0u);
  EXPECT_EQ(doc->GetItemArray(), nullptr);
}

TEST_F(OleTest, TheReportShowsTheStatusStringAndAsksToContinue) {
  int answer = IDYES;
  // The script holds answer by reference, so the change to IDNO further down alters the reply
  // without a new script.
  user::SetMessageBoxScript([&](std::string_view, std::string_view, UINT) { return answer; });
  EXPECT_EQ(ReportOleError(OLE_ERROR_GENERIC, 0), IDYES);
  EXPECT_EQ(ReportOleError(OLE_ERROR_GENERIC, MB_YESNO), IDYES);
  EXPECT_EQ(ReportOleError(60, 0), IDYES);
  ASSERT_EQ(user::MessageBoxLog().size(), 3u);
  EXPECT_EQ(user::MessageBoxLog()[0].text, "An unspecified OLE error occured.  ");
  // These bits are set although the caller passed 0, so the report adds them itself.
  EXPECT_EQ(user::MessageBoxLog()[0].type & 0x1030u, 0x1030u);
  EXPECT_EQ(user::MessageBoxLog()[1].text, "An unspecified OLE error occured.  Do you want to continue?");
  // Code 60 has no string of its own, so the text names the missing resource instead.
  EXPECT_EQ(user::MessageBoxLog()[2].text, "The resource string with ID 1072 could not be found.");
  answer = IDNO;
  // Answering No to the question whether to continue ends in the fatal error exception.
  EXPECT_THROW(ReportOleError(OLE_ERROR_GENERIC, MB_YESNO), AppFatalErrorException);
  // Must be removed before answer goes out of scope, as the script refers to it.
  user::SetMessageBoxScript(nullptr);
}
