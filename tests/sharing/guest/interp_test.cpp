// The interpreter over packets from the host: framing, the paused rules,
// bad and cut-off commands, and the commands it handles itself.
#include <gtest/gtest.h>

#include <cstring>

#include "notebook/model/compress.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "sharing/common/sharemsg.h"
#include "tests/sharing/guest/guestrig.h"
#include "tools/sharestream/replay.h"

using namespace guesttest;
using namespace sharestream;

namespace {

// Packets built by the stream tools are fed to a ReplayViewer inside AsViewer, which runs the body
// on a task of its own with the recording entries installed. The tests then read guest::View() and
// guest::Link() for the viewer's state, Record() for what reached the entries, and the beep log to
// see how far a packet was carried out. A beep placed after a command under test is the usual
// probe: it sounds if the interpreter stepped over that command by the right number of bytes.
// These dimensions give 200 by 100 pixels, 8 bits and no palette.
const Bytes kDims = HostDimensions(200, 100, 0x18);

// The pixel of the off-screen copy at (x, y).
COLORREF OffscreenPixel(int x, int y) { return GetPixel(guest::View().hOffscreenDC, x, y); }

// Needs a host dimensions packet first, since that makes the off-screen DC and sets the width and
// height used here. Tests paint a colour other than black so that a later black pixel must come
// from the command under test.
void FillOffscreen(COLORREF color) {
  const RECT all{0, 0, guest::View().gUserWidth, guest::View().gUserHeight};
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(guest::View().hOffscreenDC, &all, brush);
  DeleteObject(brush);
}

// The commands are a function, not ready bytes, so they are built when the case runs, inside the
// viewer's task.
struct PacketCase {
  const char* name;
  std::function<Bytes()> commands;
  int beeps;                // beeps the packet makes (each 203 here beeps 0x30)
  const char* statusLine;   // a diagnostic line it shows, or nullptr for none
};

Bytes Beep30() { return Beep(0x30); }

// The beep count tells where interpretation stopped. With a beep on both sides of the middle
// command, 2 means it was stepped over, as with 143, whose 2 + 256 bytes are consumed although the
// host has no palette. 1 means the rest of the packet was dropped, as after 55 or 138, and the
// status line then separates a bad command from a normal end. In the cut-off 114, a 16 by 16 shape
// at 2 bytes a row needs 32 bytes for each mask, but a single byte follows the sizes.
TEST(GuestInterpreter, PacketsOfTheEdgeCases) {
  const PacketCase cases[] = {
      {"runs of 151", [] { Bytes b; for (int i = 0; i < 300; ++i) b = Join({b, Nothing()}); return b; }, 0, nullptr},
      {"151 then a beep", [] { return Join({Nothing(), Nothing(), Beep30()}); }, 1, nullptr},
      {"55 mid-packet", [] { return Join({Beep30(), Bytes{55}, Beep30()}); }, 1,
       "Received invalid command: 55.  Previous: 203"},
      {"opcode 0", [] { return Join({Beep30(), Bytes{0, 0, 0}, Beep30()}); }, 1, "Received invalid command: 0."},
      {"opcode 49", [] { return Join({Bytes{49, 0, 0}, Beep30()}); }, 0, "Received invalid command: 49."},
      {"opcode 207", [] { return Join({Bytes{207}, Beep30()}); }, 0, "Received invalid command: 207."},
      {"a beep cut off", [] { return Join({Beep30(), Bytes{203, 0x30}}); }, 1, "Received incomplete command: 203"},
      {"188 cut off", [] { return Join({Bytes{188, 3}, Bytes(20, 1)}); }, 0, "Received incomplete command: 188"},
      {"114 cut off", [] { return Bytes{114, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 2, 0, 0xFF}; }, 0,
       "Received incomplete command: 114"},
      {"138 ends it", [] { return Join({Beep30(), EndOfPacket(), Beep30()}); }, 1, nullptr},
      {"143 without a palette", [] { return Join({Beep30(), Bytes{143, 0}, Bytes(256, 7), Beep30()}); }, 2, nullptr},
      {"shell's 113", [] { return Join({Bytes{113, 1, 0, 2, 0, 3, 0}, Beep30()}); }, 1, nullptr},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new task for each case also gives a new Record(), so status lines left by one case cannot
    // satisfy or fail the next.
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      viewer.Feed(Plain(kDims));
      // Cleared after the dimensions packet, so that the count belongs to the packet of the case
      // alone.
      user::ClearBeepLog();
      viewer.Feed(Plain(c.commands()));
      EXPECT_EQ(static_cast<int>(user::BeepLog().size()), c.beeps);
      for (UINT type : user::BeepLog()) EXPECT_EQ(type, 0x30u);
      if (c.statusLine != nullptr) {
        // Has looks for a substring, so the table may give just the start or the telling part of a
        // line. The failure text has to check for an empty list, because this expectation can fail
        // with no status line at all.
        EXPECT_TRUE(Has(Record().status, c.statusLine)) << (Record().status.empty() ? "" : Record().status.back());
      } else {
        // The streamed text is evaluated only when the expectation fails, and then the list has an
        // entry, so front() is not called on an empty vector.
        EXPECT_TRUE(Record().status.empty()) << Record().status.front();
      }
    });
  }
}

// The five commands share one packet, so a wrong length for one would shift the start of the next
// and change the count or the bytes recorded. The run of 25 bytes of 189 is a single command:
// taking it for shorter ones would give more than five entries.
TEST(GuestInterpreter, ShellCommandsGoToTheirEntryWithTheirLength) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    Bytes keyboard{206};
    // The resize keeps the opcode 206 in front and fills the other 52 bytes with 'k'.
    keyboard.resize(53, 'k');
    viewer.Feed(Plain(Join({Bytes{50, 1, 2}, Bytes{201, 1}, keyboard, Bytes(25, 189), Bytes{200, 1, 0}})));
    ASSERT_EQ(Record().shellCommands.size(), 5u);
    EXPECT_EQ(Record().shellCommands[0], (Bytes{50, 1, 2}));
    EXPECT_EQ(Record().shellCommands[1], (Bytes{201, 1}));
    EXPECT_EQ(Record().shellCommands[2], keyboard);
    EXPECT_EQ(Record().shellCommands[3].size(), 25u);
    EXPECT_EQ(Record().shellCommands[4], (Bytes{200, 1, 0}));
  });
}

// The pause is requested through QueuePauseRequest, which sets both viewerPaused and
// gNeedToCleanup. The second flag is what makes the later 150 release the cached objects, so both
// are checked before and after.
TEST(GuestInterpreter, WhilePausedOnly150IsObeyedAndItReleasesTheCaches) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    // Gives the viewer a cached region, so that its release on resuming can be seen.
    viewer.Feed(Plain(SharedRects({{RECT{0, 0, 50, 50}, true}})));
    ASSERT_NE(guest::View().sharedRgn, nullptr);
    user::ClearBeepLog();
    guest::QueuePauseRequest();
    EXPECT_TRUE(guest::View().viewerPaused);
    EXPECT_NE(guest::View().gNeedToCleanup, 0u);
    // The 150 in the middle does not help: while paused, the first command decides the fate of the
    // packet, so neither beep sounds and the viewer stays paused.
    viewer.Feed(Plain(Join({Beep30(), Resume(), Beep30()})));
    EXPECT_TRUE(user::BeepLog().empty()) << "a packet that starts with another command is dropped whole";
    EXPECT_TRUE(guest::View().viewerPaused);
    // With 150 in front the pause ends at once, and the rest of the same packet is carried out,
    // hence two beeps.
    viewer.Feed(Plain(Join({Resume(), Beep30(), Beep30()})));
    EXPECT_EQ(user::BeepLog().size(), 2u);
    EXPECT_FALSE(guest::View().viewerPaused);
    EXPECT_EQ(guest::View().gNeedToCleanup, 0u);
    EXPECT_EQ(guest::View().sharedRgn, nullptr) << "the cached objects were released";
    EXPECT_NE(guest::View().censorRgn, nullptr) << "the censor region stays until the full clean-up";
  });
}

// A second dimensions packet must replace the bitmap as well as the numbers. The colour byte is
// seen both ways: 0x18 gives 8 bits without a palette, 0x84 gives 4 bits with one.
TEST(GuestInterpreter, HostDimensionsMakeABlackCopyAndASecondOneRebuildsIt) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    ASSERT_NE(guest::View().hOffscreenDC, nullptr);
    EXPECT_EQ(guest::View().gUserWidth, 200);
    EXPECT_EQ(guest::View().gVieweeBits, 8);
    EXPECT_FALSE(guest::View().bVieweeHasPalette);
    // bracketsOpened counts openings, while brackets goes up and down, so 1 and 0 together show
    // one bracket that was closed again.
    EXPECT_EQ(Record().bracketsOpened, 1) << "the viewer is painted black inside the cursor bracket";
    EXPECT_EQ(Record().brackets, 0);
    // Red contents make the black pixel read at the end proof of a new copy.
    FillOffscreen(RGB(255, 0, 0));
    viewer.Feed(Plain(HostDimensions(300, 150, 0x84)));
    EXPECT_EQ(guest::View().gUserWidth, 300);
    EXPECT_TRUE(guest::View().bVieweeHasPalette);
    EXPECT_EQ(guest::View().gVieweeBits, 4);
    BITMAP bm{};
    // Asks the bitmap itself for its size, because gUserWidth could change while the old bitmap
    // stayed in use.
    ASSERT_NE(GetObject(guest::View().hOffscreenBitmap, sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmWidth, 300);
    EXPECT_EQ(bm.bmHeight, 150);
    EXPECT_EQ(OffscreenPixel(10, 10), RGB(0, 0, 0)) << "the old contents are lost";
  });
}

// A refused size shows a message box, sets quitting and posts WM_CLOSE, and the rest of the packet
// is dropped. The cases take a zero and an 8193 on either side, then 8192 by 4097, which is one
// row more than the size accepted by LargestHostScreenIsAccepted.
TEST(GuestInterpreter, HostDimensionsOutOfRangeCloseTheViewer) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{0, 100}, Case{100, 0}, Case{8193, 10}, Case{10, 8193}, Case{8192, 4097}}) {
    SCOPED_TRACE(std::to_string(c.width) + " by " + std::to_string(c.height));
    AsViewer([&] {
      ReplayViewer viewer(200, 100);
      user::ClearBeepLog();
      viewer.Feed(Plain(Join({HostDimensions(c.width, c.height, 0x18), Beep30()})));
      ASSERT_EQ(user::MessageBoxLog().size(), 1u);
      // rfind with position 0 can match only at the start, so this is a test for a prefix, and the
      // rest of the message may change freely.
      EXPECT_EQ(user::MessageBoxLog()[0].text.rfind("Windows does not have enough resources", 0), 0u);
      EXPECT_TRUE(guest::Link().quitting);
      EXPECT_TRUE(user::BeepLog().empty()) << "the packet ends";
      MSG msg;
      // The close is posted, not carried out on the spot, so the window still exists here and can
      // be fed the further packet below.
      ASSERT_TRUE(PeekMessage(&msg, viewer.Window(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
      viewer.Feed(Plain(Beep30()));
      EXPECT_TRUE(user::BeepLog().empty()) << "packets are ignored while quitting";
    });
  }
}

TEST(GuestInterpreter, LargestHostScreenIsAccepted) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(8192, 4096, 0x18)));
    EXPECT_FALSE(guest::Link().quitting);
    EXPECT_NE(guest::View().hOffscreenBitmap, nullptr);
  });
}

// A shape is stored in a global memory block as a 12-byte header, the AND mask, then the XOR mask.
// For 16 by 16 at 2 bytes a row that is 12 + 32 + 32 = 76 bytes, with the XOR mask at offset 44.
// The handle in the slot is the same one passed to CVC_NewCursorShape, so the test locks and
// unlocks it but must not free it.
TEST(GuestInterpreter, CursorShapesAreKeptInTheirSlotsAndRangeChecked) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    Bytes andMask(16 * 2), xorMask(16 * 2);
    for (std::size_t i = 0; i < andMask.size(); ++i) {
      andMask[i] = static_cast<BYTE>(i);
      // The high bit makes the two masks differ in every byte, so swapped masks would be noticed.
      xorMask[i] = static_cast<BYTE>(0x80 | i);
    }
    viewer.Feed(Plain(CursorShape(4, 1, 3, 5, 16, 16, 2, andMask, xorMask)));
    ASSERT_EQ(Record().cursorShapes.size(), 1u);
    const HGLOBAL image = Record().cursorShapes[0].first;
    EXPECT_EQ(Record().cursorShapes[0].second, 1);
    ASSERT_EQ(guest::View().cursors[4], image);
    ASSERT_EQ(GlobalSize(image), 12u + 64u);
    const auto* p = static_cast<const BYTE*>(GlobalLock(image));
    const BYTE header[12] = {3, 0, 5, 0, 16, 0, 16, 0, 2, 0, 1, 1};
    EXPECT_EQ(std::memcmp(p, header, 12), 0);
    EXPECT_EQ(std::memcmp(p + 12, andMask.data(), 32), 0);
    EXPECT_EQ(std::memcmp(p + 44, xorMask.data(), 32), 0);
    GlobalUnlock(image);

    // Out of range: consumed whole, nothing changes, the next command runs.
    user::ClearBeepLog();
    const Bytes big(2 * 257 * 33);
    // In order: a slot out of range, a width of 257 with the 33 bytes a row it needs, 16 pixels
    // squeezed into 1 byte a row where 2 are needed, and a width of zero. The mask lengths still
    // agree with height times row bytes, so the interpreter can find the next command, and the
    // closing beep shows that it did.
    viewer.Feed(Plain(Join({CursorShape(20, 1, 0, 0, 16, 16, 2, andMask, xorMask),
                            CursorShape(5, 1, 0, 0, 257, 1, 33, Bytes(33), Bytes(33)),
                            CursorShape(5, 1, 0, 0, 16, 16, 1, Bytes(16), Bytes(16)),
                            CursorShape(5, 1, 0, 0, 0, 16, 2, andMask, xorMask), Beep30()})));
    EXPECT_EQ(Record().cursorShapes.size(), 1u);
    EXPECT_EQ(guest::View().cursors[5], nullptr);
    EXPECT_EQ(user::BeepLog().size(), 1u);

    Record().cursorShapes.clear();
    // Selecting sends the slot's handle to the entry with the given flag. Slot 4 gives the stored
    // image with 0 and the empty slot 7 gives a null handle with 1, while slot 20 makes no call,
    // so three commands leave two records.
    viewer.Feed(Plain(Join({SelectCursor(20, 1), SelectCursor(4, 0), SelectCursor(7, 1)})));
    ASSERT_EQ(Record().cursorShapes.size(), 2u) << "slot 20 sets no cursor shape";
    EXPECT_EQ(Record().cursorShapes[0], std::make_pair(image, WORD{0}));
    EXPECT_EQ(Record().cursorShapes[1], std::make_pair(HGLOBAL{nullptr}, WORD{1})) << "an empty slot: none";
  });
}

// The one record is not shared, so no shared area is left: the height comes out as 0 and no
// rectangle is kept, yet the whole host screen still has to be blacked out and the pan window told
// once.
TEST(GuestInterpreter, SharedRectsWithNoSharedRecordBlackOutTheHostScreen) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(100, 80, 0x18)));
    FillOffscreen(RGB(0, 0, 255));
    viewer.Feed(Plain(SharedRects({{RECT{10, 10, 40, 40}, false}})));
    const guest::ViewState& v = guest::View();
    EXPECT_EQ(v.gASBoundsRect.left, 0);
    EXPECT_EQ(v.gASBoundsRect.top, 0);
    EXPECT_EQ(v.gASBoundsRect.right, 100) << "150 clipped to the host screen";
    EXPECT_EQ(v.gASBoundsRect.bottom, 0);
    EXPECT_EQ(v.gASWidth, 100);
    EXPECT_EQ(v.gASHeight, 0);
    EXPECT_EQ(v.sharedRectCount, 0);
    // The corner, a point inside the unshared record and the last pixel of the 100 by 80 screen,
    // to show that the blackout is not confined to the record.
    for (POINT p : {POINT{0, 0}, POINT{20, 20}, POINT{99, 79}}) EXPECT_EQ(OffscreenPixel(p.x, p.y), RGB(0, 0, 0));
    EXPECT_FALSE(guest::PointIsInVisibleSharedArea(20, 20));
    EXPECT_EQ(Record().panCinches, 1);
    EXPECT_EQ(Record().brackets, 0);
  });
}

// The list of rectangles stops at 100, but the bounds and the region must be built from all 150
// records.
TEST(GuestInterpreter, SharedRectsKeepAHundredButTheRegionsUseAll) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(400, 20, 0x18)));
    std::vector<TaskRect> rects;
    // Strips one pixel wide with one-pixel gaps. The 100th ends at 199 and the 150th runs from 298
    // to 299, so a hit at x = 298 can come only from a record past the kept hundred; 299 is the
    // excluded right edge.
    for (int i = 0; i < 150; ++i) rects.push_back({RECT{2 * i, 0, 2 * i + 1, 10}, true});
    viewer.Feed(Plain(SharedRects(rects)));
    const guest::ViewState& v = guest::View();
    EXPECT_EQ(v.sharedRectCount, 100);
    EXPECT_EQ(v.gASBoundsRect.right, 299) << "the bounds take every record";
    EXPECT_TRUE(guest::PointIsInVisibleSharedArea(298, 5)) << "the 150th record is in the shared region";
    EXPECT_FALSE(guest::PointIsInVisibleSharedArea(299, 5));
  });
}

TEST(GuestInterpreter, ACoveredPartOfASharedWindowIsNotVisible) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(HostDimensions(640, 480, 0x18)));
    // The unshared window comes first in the list and so covers the shared one behind it. They
    // overlap from (250, 200) to (400, 300), which holds the point (300, 250). The bounds still
    // take the full shared rectangle: 400 - 100 = 300 wide and 300 - 80 = 220 high.
    viewer.Feed(Plain(SharedRects({{RECT{250, 200, 500, 400}, false}, {RECT{100, 80, 400, 300}, true}})));
    EXPECT_TRUE(guest::PointIsInVisibleSharedArea(120, 90));
    EXPECT_FALSE(guest::PointIsInVisibleSharedArea(300, 250)) << "under the other program's window";
    EXPECT_FALSE(guest::PointIsInVisibleSharedArea(450, 350));
    const guest::ViewState& v = guest::View();
    EXPECT_EQ(v.gASBoundsRect.left, 100);
    EXPECT_EQ(v.gASBoundsRect.bottom, 300);
    EXPECT_EQ(v.gASWidth, 300);
    EXPECT_EQ(v.gASHeight, 220);
    EXPECT_EQ(v.viewOrigin.x, 100) << "the view follows the shared area";
    EXPECT_EQ(v.viewOrigin.y, 80);
    ASSERT_EQ(Record().scrolls.size(), 1u);
    // The scroll is the distance the view origin moved, here from (0, 0) to (100, 80).
    EXPECT_EQ(Record().scrolls[0], std::make_pair(100, 80));
  });
}

TEST(GuestInterpreter, BeepAndTheQrvNotice) {
  AsViewer([] {
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hInstance = kernel::GetTaskInstance();
    wc.lpszClassName = kQrvClassName;
    ASSERT_NE(RegisterClass(&wc), 0);
    // Both windows have the class the notice looks for and differ in their titles, so matching on
    // the class alone could pick the wrong one.
    const HWND titled = CreateWindow(kQrvClassName, "Other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    const HWND qrv = CreateWindow(kQrvClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ReplayViewer viewer(200, 100);
    user::ClearBeepLog();
    viewer.Feed(Plain(Join({Beep(0x10), NotifyQrv()})));
    ASSERT_EQ(user::BeepLog().size(), 1u);
    EXPECT_EQ(user::BeepLog()[0], 0x10u);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, titled, 0, 0, PM_REMOVE));
    // Found with PeekMessage because the notice is posted to the window's queue.
    ASSERT_TRUE(PeekMessage(&msg, qrv, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, ASM_QRVNOTIFY);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    DestroyWindow(titled);
    DestroyWindow(qrv);
  });
}

TEST(GuestInterpreter, SavedAreaOutOfRangeDoesNothing) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    viewer.Feed(Plain(kDims));
    viewer.Feed(Plain(SaveArea(10, 10, 19, 19)));
    const HBITMAP saved = guest::View().hSavedArea;
    ASSERT_NE(saved, nullptr);
    // The first has its right edge left of its left edge, the second is 9000 wide. Both must be
    // turned down before the earlier saved bitmap is given up, so the handle stays the same.
    viewer.Feed(Plain(Join({SaveArea(10, 10, 5, 19), SaveArea(0, 0, 9000, 3)})));
    EXPECT_EQ(guest::View().hSavedArea, saved);
    viewer.Feed(Plain(DiscardArea()));
    EXPECT_EQ(guest::View().hSavedArea, nullptr);
  });
}

// ---------------------------------------------------------------- packets

TEST(GuestPackets, APlainPacketWithAWrongChecksumIsDroppedAndARefreshAsked) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    user::ClearBeepLog();
    Bytes packet = Plain(Beep30());
    // Byte 0 is the packet kind and bytes 1 and 2 the checksum, low byte first. Changing the sum
    // leaves the beep command intact, so silence proves that the check comes before
    // interpretation.
    packet[1] ^= 1;
    viewer.Feed(packet);
    EXPECT_TRUE(user::BeepLog().empty());
    EXPECT_TRUE(Has(Record().debug, "Received Data checksum mismatch"));
    const guest::SendBuffer& cb = guest::Link().cb;
    // The refresh is asked for as a pause followed at once by a play. The viewer itself does not
    // enter the paused state, but gNeedToCleanup is set as for a real pause.
    ASSERT_EQ(cb.count, 2);
    EXPECT_EQ(cb.bytes[0], guest::CMD_PAUSE);
    EXPECT_EQ(cb.bytes[1], guest::CMD_PLAY);
    EXPECT_FALSE(guest::View().viewerPaused);
    EXPECT_NE(guest::View().gNeedToCleanup, 0u) << "the host's 150 then releases the caches";
  });
}

TEST(GuestPackets, CompressedPacketsAreUnpackedCheckedAndInterpreted) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    Bytes commands;
    for (int i = 0; i < 500; ++i) commands = Join({commands, Nothing()});
    commands = Join({commands, Beep30()});
    const Bytes packet = MakePacket(commands, true);
    ASSERT_EQ(packet[0], guest::PACKET_COMPRESSED);
    // Makes sure that the packet really shrank, so the unpacking below has work to do.
    ASSERT_LT(packet.size(), commands.size());
    user::ClearBeepLog();
    viewer.Feed(packet);
    EXPECT_EQ(user::BeepLog().size(), 1u);
    EXPECT_TRUE(Record().debug.empty() || !Has(Record().debug, "decompression"));

    Bytes wrong = packet;
    // Alters the high byte of the checksum and not the packed data. Unpacking gives the same bytes
    // on each attempt, so all four retries are used up before the mismatch is reported, and the
    // beep count stays at 1.
    wrong[2] ^= 0x40;
    viewer.Feed(wrong);
    EXPECT_EQ(user::BeepLog().size(), 1u);
    std::vector<std::string> retries;
    for (const auto& d : Record().debug)
      if (d.rfind("ReTrying", 0) == 0) retries.push_back(d);
    EXPECT_EQ(retries, (std::vector<std::string>{"ReTrying decompression: #1\n", "ReTrying decompression: #2\n",
                                                 "ReTrying decompression: #3\n", "ReTrying decompression: #4\n"}));
    EXPECT_TRUE(Has(Record().debug, "deCompressed Data checksum mismatch"));
    EXPECT_EQ(guest::Link().cb.count, 2) << "pause and play are asked for";
  });
}

TEST(GuestPackets, OversizedUnknownAndShortPacketsAreReportedAndDropped) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    user::ClearBeepLog();
    Bytes big(40000, 151);
    for (std::size_t i = 1; i < big.size(); i += 2) big[i] = 0;
    Bytes packed(big.size());
    DWORD outLen = 0, left = 0;
    ASSERT_EQ(PacketCompress(&outLen, &left, packed.data(), static_cast<DWORD>(packed.size()), big.data(),
                             static_cast<DWORD>(big.size()), 0),
              PACK_DONE);
    // The sum is taken over the unpacked bytes and is right for all 40000 of them, so the mismatch
    // reported below comes from the output not fitting the buffer.
    const WORD sum = guest::Checksum(0, big.data(), big.size());
    Bytes packet{guest::PACKET_COMPRESSED, static_cast<BYTE>(sum), static_cast<BYTE>(sum >> 8)};
    packet.insert(packet.end(), packed.begin(), packed.begin() + outLen);
    viewer.Feed(packet);
    EXPECT_TRUE(Has(Record().debug, "Decompressed data exceeds output buffer"));
    EXPECT_TRUE(Has(Record().debug, "deCompressed Data checksum mismatch"));

    // An unknown kind with a beep inside, then a packet of two bytes where the header takes three.
    // The beep log is checked once at the end for all the packets of this test.
    viewer.Feed(Bytes{9, 0, 0, 203, 0x30, 0});
    EXPECT_TRUE(Has(Record().debug, "Invalid Receive Data Header"));
    viewer.Feed(Bytes{0, 0});
    EXPECT_TRUE(Has(Record().debug, "Received packet shorter than its header"));
    viewer.Feed(Bytes{guest::PACKET_KEEPALIVE, 0x12, 0x34});
    EXPECT_TRUE(user::BeepLog().empty());
  });
}

TEST(GuestPackets, ThePacketCheckedChecksum) {
  // Worked by hand from the rule over the bytes 37 i + 11: one byte 0x0B
  // gives 0x0B0B rotated, 0x8585; runs of 16 and 32 count their first byte
  // twice; past 64 KB the second piece starts from the first's result.
  struct Case {
    std::size_t length;
    WORD sum;
  };
  // The lengths sit on both sides of the places where the rule changes: 15, 16 and 17 around a run
  // of 16, and 65536 and 65537 around the split into pieces.
  for (const Case c : {Case{0, 0x0000}, Case{1, 0x8585}, Case{15, 0xA1E5}, Case{16, 0x546C}, Case{17, 0x2359},
                       Case{32, 0xD015}, Case{65536, 0x54F7}, Case{65537, 0x2FFE}}) {
    Bytes run(c.length);
    // The cast keeps the low byte: i = 7 gives 270, stored as 14. As 37 is odd, 256 different
    // values pass before the pattern repeats.
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<BYTE>(i * 37 + 11);
    EXPECT_EQ(guest::Checksum(0, run.data(), run.size()), c.sum) << c.length << " bytes";
  }
  const BYTE seeded[1] = {0};
  EXPECT_EQ(guest::CalcwChecksum(0x1234, seeded, 0), 0x1234) << "an empty run gives the seed";
  // A zero byte adds nothing, which leaves the bare rotation: 0x0002 turned right by one bit is
  // 0x0001.
  EXPECT_EQ(guest::CalcwChecksum(0x0002, seeded, 1), 0x0001);
}

TEST(GuestPackets, BestSendSizeIsTheOptimalSizeLess32NeverBelow512) {
  struct Case {
    WORD optimal, best;
  };
  // 544 - 32 is exactly 512 and 545 is the first size to give more. For 0 and 31 the subtraction
  // would go below zero, which in a WORD wraps to a huge size, so the lower limit must hold there
  // too.
  for (const Case c : {Case{0, 512}, Case{31, 512}, Case{100, 512}, Case{544, 512}, Case{545, 513}, Case{1000, 968},
                       Case{1012, 980}}) {
    EXPECT_EQ(guest::ComputeBestSendSize(c.optimal), c.best) << c.optimal;
  }
}

// A paint request takes 9 bytes: the opcode 5 and four words, low byte first. From 87 it ends
// exactly at 96 and is accepted; from 88 it would need 97, so nothing is written and paintLost
// remembers it.
TEST(GuestPackets, PaintRequestsWithAFullBufferAreRemembered) {
  AsViewer([] {
    ReplayViewer viewer(200, 100);
    guest::View().viewOrigin = POINT{30, 40};
    const RECT r{1, 2, 3, 4};
    guest::Link().cb.count = 87;
    // TRUE adds the view origin (30, 40), so the rectangle 1, 2, 3, 4 goes out as 31, 42, 33, 44.
    guest::QueuePaintRequest(&r, TRUE);
    ASSERT_EQ(guest::Link().cb.count, 96);
    const BYTE paint[9] = {5, 31, 0, 42, 0, 33, 0, 44, 0};
    EXPECT_EQ(std::memcmp(guest::Link().cb.bytes + 87, paint, 9), 0) << "shifted by the view origin";
    guest::Link().cb.count = 88;
    guest::QueuePaintRequest(&r, FALSE);
    EXPECT_EQ(guest::Link().cb.count, 88);
    EXPECT_TRUE(guest::View().paintLost);
  });
}

}  // namespace
