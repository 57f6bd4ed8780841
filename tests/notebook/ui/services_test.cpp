// The frame's services: the title, page rendering, palettes, the clipboard
// format table and the small helpers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/user/clipboard.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/clipfmt.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxservic.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

std::string Title(HWND h) {
  // The zeroed buffer yields an empty string if the call writes nothing; a title over 255
  // characters would be cut.
  char buf[256] = {};
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// Red tells one test palette from another and green is the entry's index, which fits a byte up to
// 256 entries. The caller gets a GDI handle of its own; the block may go, as CreatePalette copies
// the entries.
HPALETTE Palette(int n, BYTE red) {
  // LOGPALETTE already holds one entry, so the block has room for n + 1.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + static_cast<std::size_t>(n) * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  // The entries are reached from the start of the block because palPalEntry is declared with a
  // single element.
  auto* e = reinterpret_cast<PALETTEENTRY*>(block.data() + offsetof(LOGPALETTE, palPalEntry));
  for (int i = 0; i < n; ++i) e[i] = PALETTEENTRY{red, static_cast<BYTE>(i), 0, 0};
  return CreatePalette(lp);
}

WORD Count(HPALETTE h) {
  WORD n = 0;
  // For a palette GetObject writes only a WORD, the number of entries; n stays 0 if the call
  // fails.
  GetObject(h, sizeof n, &n);
  return n;
}

TEST_F(Notebook, TheTitleNamesBothMeetingsAndMarksTheirChanges) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    NbMeetingFileEntries& files = NbMeetingFiles();
    EXPECT_EQ(Title(frame.m_hWnd), "Mundeo Personal Conferencing - Untitled");
    // An untitled meeting with one empty page counts as unchanged.
    ASSERT_NE(om->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
    // Each change is followed by an explicit update before the title is read. The second page, not
    // the first, brings the asterisk.
    frame.UpdateFrameTitle();
    EXPECT_EQ(Title(frame.m_hWnd), "Mundeo Personal Conferencing - Untitled*");
    while (om->PageCount(TRUE) < 2) ASSERT_NE(om->AddPage(new CCPAGE(), TRUE, nullptr, -1), 0);
    // The loop above fills the private meeting up to two pages whatever it began with, and its
    // name then joins the title in parentheses.
    frame.UpdateFrameTitle();
    EXPECT_EQ(Title(frame.m_hWnd), "Mundeo Personal Conferencing - Untitled*(Untitled*)");
    static_cast<void>(files);
  });
}

TEST_F(Notebook, RenderingAPageByNumberKeepsTheCurrentPage) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    ASSERT_NE(om->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
    static_cast<void>(om->GoToPageByIndex(0, 1, FALSE));
    CCPAGE* current = om->CurrentPage(FALSE);
    const SIZE size{40, 30};
    // The meeting has two pages and numbers count from 1, so 0, 3 and -1 all fall outside. The
    // flag starts FALSE so that the call itself has to set it.
    for (int n : {0, 3, -1}) {
      BOOL failed = FALSE;
      EXPECT_EQ(RenderPageByNumber(n, 0, &failed, nullptr, &size, frame.m_hWnd), nullptr) << n;
      EXPECT_TRUE(failed);
      EXPECT_EQ(om->CurrentPage(FALSE), current);
    }
    // Here the flag starts TRUE, so a success must clear it.
    BOOL failed = TRUE;
    HBITMAP bmp = RenderPageByNumber(2, 0, &failed, nullptr, &size, frame.m_hWnd);
    ASSERT_NE(bmp, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(om->CurrentPage(FALSE), current);
    BITMAP bm{};
    GetObject(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmHeight, 30);
    // The bitmap belongs to the caller.
    DeleteObject(bmp);
    failed = FALSE;
    // This page was never added to the object manager, so rendering it must fail although the
    // pointer is valid.
    CCPAGE stranger;
    EXPECT_EQ(RenderPage(&stranger, 0, &failed, nullptr, &size, frame.m_hWnd), nullptr) << "a page nobody knows";
    EXPECT_TRUE(failed);
  });
}

TEST_F(Notebook, MergedPalettesKeepDuplicatesAndStopAtTheLimit) {
  InProgram({}, [](CNotebookApp&) {
    // A null accumulator starts the merge, and each result is passed back in: 16 entries, then 32,
    // although the second palette repeats the first.
    HPALETTE acc = MergePalettes(Palette(16, 1), nullptr);
    EXPECT_EQ(Count(acc), 16);
    acc = MergePalettes(Palette(16, 1), acc);
    EXPECT_EQ(Count(acc), 32) << "duplicates stay";
    // Five more palettes would bring 32 + 5 * 256 = 1312 entries, so the count has to stop at the
    // limit.
    for (int i = 0; i < 5; ++i) acc = MergePalettes(Palette(256, 2), acc);
    EXPECT_EQ(Count(acc), kMaxPaletteEntries) << "no wrap past the limit";
    DeleteObject(acc);
  });
}

TEST_F(Notebook, TheClipboardTableKnowsItsThirteenFormats) {
  InProgram({}, [](CNotebookApp&) {
    const UINT annotation = RegisterAnnotationClipboardFormat();
    ASSERT_NE(annotation, 0u);
    EXPECT_EQ(ClipboardFormatIndex(annotation), 0);
    EXPECT_EQ(ClipboardFormatIndex(CF_BITMAP), 1);
    // Indexes run from 0 to 12, with -1 for a format outside the table.
    EXPECT_EQ(ClipboardFormatIndex(12u), 12);
    EXPECT_EQ(ClipboardFormatIndex(0x1234), -1);
    EXPECT_TRUE(IsPastableFormat(CF_DIB));
    EXPECT_FALSE(IsPastableFormat(CF_DIF));
    char name[64];
    // The result is the length without the terminator.
    EXPECT_EQ(GetPastableFormatName(annotation, name, sizeof name), 24);
    EXPECT_STREQ(name, "Mundeo System Annotation");
    // A size of 4 leaves 4 - 2 = 2 characters, so "Text" would not fit and "Te" is returned with
    // length 2.
    EXPECT_EQ(GetPastableFormatName(CF_TEXT, name, 4), 2) << "cut to cchMax - 2";
    EXPECT_STREQ(name, "Te");
    // An unknown format also empties the buffer, which still held "Te".
    EXPECT_EQ(GetPastableFormatName(0x1234, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    // With size 0 there is no room even for a terminator.
    EXPECT_EQ(GetPastableFormatName(CF_TEXT, name, 0), 0);
    // The clipboard needs an owner window: after an open with a null window, EmptyClipboard leaves
    // no owner and SetClipboardData fails.
    HWND owner = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    EXPECT_EQ(GetPriorityPasteFormat(), 0u);
    // A null handle announces a format without supplying its data, which is enough for the queries
    // below.
    SetClipboardData(CF_OEMTEXT, nullptr);
    SetClipboardData(CF_DIF, nullptr);
    SetClipboardData(CF_TEXT, nullptr);
    EXPECT_EQ(GetPriorityPasteFormat(), static_cast<UINT>(CF_TEXT));
    // CF_TEXT was put there last, yet it comes first here because the other two are skipped as not
    // pastable.
    EXPECT_EQ(NextPastableFormat(0), static_cast<UINT>(CF_TEXT)) << "the clipboard's own order";
    EXPECT_EQ(CountPastableEntries(), 1);
    // Emptying before the window goes leaves no promised format for it to render.
    EmptyClipboard();
    CloseClipboard();
    DestroyWindow(owner);
  });
}

TEST_F(Notebook, CountCharAndTheCaptureTest) {
  EXPECT_EQ(CountChar("", '\n'), 0);
  EXPECT_EQ(CountChar("one\ntwo\n", '\n'), 2);
  // A null string counts as empty.
  EXPECT_EQ(CountChar(nullptr, 'x'), 0);
  Started([](CNotebookApp&, CMainFrame& frame) {
    // The capture is on a page window and not on the frame itself, yet it must count as inside the
    // frame.
    static_cast<void>(SetCapture(frame.PageWindow(1).m_hWnd));
    EXPECT_TRUE(IsCaptureInWindow(&frame, FALSE));
    // TRUE asks for a pressed mouse button as well as the capture.
    EXPECT_FALSE(IsCaptureInWindow(&frame, TRUE)) << "no button is down";
    ReleaseCapture();
    EXPECT_FALSE(IsCaptureInWindow(&frame, FALSE));
  });
}

}  // namespace
