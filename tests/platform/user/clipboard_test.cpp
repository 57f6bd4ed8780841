// The clipboard: owners, late rendering, the made formats and their order.
#include <cstring>
#include <string>

#include "platform/kernel/gmem.h"
#include "usertest.h"

namespace usertest {
namespace {

// Drives the clipboard through its API inside a task: who owns it, data promised with a null
// handle and rendered on request, formats made from others, and when held memory is freed. Helpers
// build movable blocks to hand over and read text back out of them. A handler set for the test
// windows plays the owner that answers render requests, and the message log shows how often it was
// asked. Reading or setting data needs the clipboard open, and the tests empty and close it at the
// end because it outlives a single test.
HGLOBAL Text(const char* s) {
  const std::size_t n = std::strlen(s) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(n));
  std::memcpy(GlobalLock(h), s, n);
  GlobalUnlock(h);
  return h;
}

// A 24-bit packed DIB of w x h black pixels.
HGLOBAL PackedDib(int w, int h) {
  // Rows are padded to four bytes: for w = 2, (6 + 3) & ~3 = 8.
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  // GHND clears the block, which makes the pixels black and leaves the header fields not set below
  // at 0.
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + stride * static_cast<DWORD>(h));
  auto* hdr = static_cast<BITMAPINFOHEADER*>(GlobalLock(mem));
  hdr->biSize = sizeof(BITMAPINFOHEADER);
  hdr->biWidth = w;
  hdr->biHeight = h;
  hdr->biPlanes = 1;
  hdr->biBitCount = 24;
  GlobalUnlock(mem);
  return mem;
}

// A null handle gives a marker text, so missing data shows up as a failed comparison and not a
// crash. The block must hold a terminated string.
std::string TextOf(HANDLE h) {
  if (h == nullptr) return "<null>";
  auto mem = reinterpret_cast<HGLOBAL>(h);
  std::string s(static_cast<const char*>(GlobalLock(mem)));
  GlobalUnlock(mem);
  return s;
}

// Passing each format back in asks for the one after it; 0 both starts the walk and ends it.
std::vector<UINT> Enumerated() {
  std::vector<UINT> out;
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) out.push_back(f);
  return out;
}

class ClipboardTest : public UserTest {};

TEST_F(ClipboardTest, DelayedRenderingOwnersAndMadeFormats) {
  RunTask([] {
    const UINT custom = RegisterClipboardFormat("Annotation Test Format");
    ASSERT_GE(custom, 0xC000u);
    // Registered names compare without regard to case, and the first spelling is the one kept.
    EXPECT_EQ(RegisterClipboardFormat("annotation test FORMAT"), custom);
    char name[64];
    // The count leaves out the terminating null: 10 + 1 + 4 + 1 + 6 = 22.
    EXPECT_EQ(GetClipboardFormatName(custom, name, sizeof name), 22);
    EXPECT_STREQ(name, "Annotation Test Format");

    const HWND first = MakeWindow(WS_OVERLAPPED, 0, 0, 50, 50);
    const HWND second = MakeWindow(WS_OVERLAPPED, 0, 0, 50, 50);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "not open";
    ASSERT_TRUE(OpenClipboard(first));
    EXPECT_FALSE(OpenClipboard(second)) << "open by another window";
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), first);
    EXPECT_NE(SetClipboardData(custom, Text("native")), nullptr);
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // rendered when asked
    HBITMAP bm = CreateBitmap(4, 3, 1, 24, nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_NE(SetClipboardData(CF_BITMAP, bm), nullptr);
    // CF_OEMTEXT is made from CF_TEXT and CF_DIB from CF_BITMAP, so three formats set count as
    // five.
    const std::vector<UINT> order = {custom, CF_TEXT, CF_BITMAP, CF_OEMTEXT, CF_DIB};
    EXPECT_EQ(Enumerated(), order) << "offered order, then the made formats";
    EXPECT_EQ(CountClipboardFormats(), 5);
    UINT wanted[] = {CF_DIF, CF_OEMTEXT, custom};
    // The caller's order decides: CF_DIF is absent, so the second entry wins although custom was
    // put on the clipboard first.
    EXPECT_EQ(GetPriorityClipboardFormat(wanted, 3), static_cast<int>(CF_OEMTEXT));
    UINT none[] = {CF_DIF};
    // -1 means there is data but in none of these formats; an empty clipboard gives 0, as checked
    // further down.
    EXPECT_EQ(GetPriorityClipboardFormat(none, 1), -1);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());

    TheLog().Clear();
    SetHandler([](HWND h, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
      // The window asking for the data has the clipboard open at this point, so the owner sets it
      // without opening. For WM_RENDERALLFORMATS nobody has it open, and the owner must open and
      // close it itself.
      if (msg == WM_RENDERFORMAT && w == CF_TEXT) SetClipboardData(CF_TEXT, Text("caf\xE9"));
      if (msg == WM_RENDERALLFORMATS && OpenClipboard(h)) {
        SetClipboardData(CF_TEXT, Text("all"));
        CloseClipboard();
      }
      return std::nullopt;
    });
    // Opening does not change the owner. The first window still gets the render request, until
    // EmptyClipboard hands ownership to the second.
    ASSERT_TRUE(OpenClipboard(second));
    // The same letter is 0xE9 in Windows-1252 and 0x82 in the OEM set, so the differing byte
    // proves a conversion took place.
    EXPECT_EQ(TextOf(GetClipboardData(CF_OEMTEXT)), "caf\x82") << "made from the rendered CF_TEXT";
    EXPECT_EQ(TheLog().Messages(first, {WM_RENDERFORMAT}).size(), 1u);
    EXPECT_EQ(TextOf(GetClipboardData(CF_TEXT)), "caf\xE9") << "rendered once";
    EXPECT_EQ(TheLog().Messages(first, {WM_RENDERFORMAT}).size(), 1u);
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_NE(dib, nullptr);
    const auto* hdr = static_cast<const BITMAPINFOHEADER*>(GlobalLock(reinterpret_cast<HGLOBAL>(dib)));
    EXPECT_EQ(hdr->biWidth, 4);
    EXPECT_EQ(hdr->biHeight, 3);
    GlobalUnlock(reinterpret_cast<HGLOBAL>(dib));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(TheLog().Messages(first, {WM_DESTROYCLIPBOARD}).size(), 1u) << "the old owner is told";
    EXPECT_EQ(GetClipboardOwner(), second);
    EXPECT_EQ(GetPriorityClipboardFormat(wanted, 3), 0) << "empty";
    // Two promises, of which the handler keeps only CF_TEXT. When the owner is destroyed the text
    // survives and CF_DIF goes.
    SetClipboardData(CF_TEXT, nullptr);
    SetClipboardData(CF_DIF, nullptr);
    EXPECT_TRUE(CloseClipboard());

    EXPECT_TRUE(DestroyWindow(second));
    EXPECT_EQ(TheLog().Messages(second, {WM_RENDERALLFORMATS}).size(), 1u);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIF)) << "never rendered: gone with its owner";
    // Opened without a window, so emptying it leaves no owner.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(TextOf(GetClipboardData(CF_TEXT)), "all");
    EXPECT_EQ(TextOf(GetClipboardData(CF_OEMTEXT)), "all");
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr) << "late rendering needs an owner";
    ASSERT_NE(SetClipboardData(CF_DIB, PackedDib(2, 2)), nullptr);
    HANDLE made = GetClipboardData(CF_BITMAP);
    BITMAP info;
    ASSERT_NE(GetObject(reinterpret_cast<HGDIOBJ>(made), sizeof info, &info), 0) << "CF_BITMAP made from CF_DIB";
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_TRUE(EmptyClipboard());  // the process's clipboard as the next test expects it
    EXPECT_TRUE(CloseClipboard());
    SetHandler(nullptr);
  });
}

// The clipboard frees the data it holds by what each handle is, once, and
// only when no format holds it any more.
TEST_F(ClipboardTest, DataIsFreedByWhatItIsWhenNoFormatHoldsIt) {
  RunTask([] {
    const UINT custom = RegisterClipboardFormat("Clipboard Free Test");
    const HWND owner = MakeWindow(WS_OVERLAPPED, 0, 0, 50, 50);
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    // GlobalSize gives 0 for a handle that has been freed.
    auto alive = [](HANDLE h) { return GlobalSize(reinterpret_cast<HGLOBAL>(h)) != 0; };

    // One block under two formats: replacing one leaves the other's data.
    const HGLOBAL shared = Text("shared");
    ASSERT_NE(SetClipboardData(CF_TEXT, shared), nullptr);
    ASSERT_NE(SetClipboardData(custom, shared), nullptr);
    // CF_TEXT lets go of the shared block here, but custom still holds it, so it may be freed only
    // at EmptyClipboard.
    ASSERT_NE(SetClipboardData(CF_TEXT, Text("new")), nullptr);
    EXPECT_TRUE(alive(shared));
    EXPECT_EQ(TextOf(GetClipboardData(custom)), "shared");

    // Handles of the other kind than their format names, and a picture
    // block too small to hold a metafile picture.
    const HGLOBAL block = Text("not a bitmap");
    const HBITMAP bm = CreateBitmap(2, 2, 1, 24, nullptr);
    const HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE, 2);
    // The handle's own kind must decide how it is freed: the memory block sits under CF_BITMAP and
    // the bitmap under CF_SYLK. The 2-byte block must not be read as a METAFILEPICT, which is
    // larger.
    ASSERT_NE(SetClipboardData(CF_BITMAP, block), nullptr);
    ASSERT_NE(SetClipboardData(CF_SYLK, bm), nullptr);
    ASSERT_NE(SetClipboardData(CF_METAFILEPICT, tiny), nullptr);
    ASSERT_TRUE(EmptyClipboard());
    for (HANDLE h : {HANDLE(shared), HANDLE(block), HANDLE(tiny)}) EXPECT_FALSE(alive(h));
    EXPECT_EQ(GetObjectType(bm), 0) << "the bitmap is deleted";
    EXPECT_TRUE(CloseClipboard());
  });
}

// A format made from another follows that format's data when it is
// replaced, and the made data is freed.
TEST_F(ClipboardTest, AMadeFormatFollowsItsSourcesNewData) {
  RunTask([] {
    const HWND owner = MakeWindow(WS_OVERLAPPED, 0, 0, 50, 50);
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(CF_TEXT, Text("old")), nullptr);
    // Asking for the format is what makes its data. The handle is kept to see later that the block
    // behind it is gone.
    const HANDLE made = GetClipboardData(CF_OEMTEXT);
    EXPECT_EQ(TextOf(made), "old");
    ASSERT_NE(SetClipboardData(CF_TEXT, Text("new")), nullptr);
    EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(made)), 0u) << "the old made text is freed";
    EXPECT_EQ(TextOf(GetClipboardData(CF_OEMTEXT)), "new");
    // CF_TEXT and the CF_OEMTEXT made from it.
    EXPECT_EQ(CountClipboardFormats(), 2);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
  });
}

}  // namespace
}  // namespace usertest
