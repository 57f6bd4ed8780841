// Printer DCs: a page of the printer's size and resolution, the document
// calls and escapes, each sheet a PNG that ImageMagick reads, cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/task.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

int g_abortCalls = 0;
BOOL StopAtSecond(HDC, int) { return ++g_abortCalls < 2; }

TEST(PrinterDC, ThreeSheetsLeaveThreePngs) {
  const mdtest::TempDir dir("md_printer");
  kernel::RunAsTask([&] {
    EXPECT_EQ(CreateDC("PAGEPRN", "No Such Printer", dir.path().string().c_str(), nullptr), nullptr);
    HDC dc = CreateDC("PAGEPRN", gdi::kPagePrinter, dir.path().string().c_str(), nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550) << "Letter at 300 dots per inch";
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3300);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    EXPECT_EQ(EndPage(dc), SP_ERROR) << "no document yet";
    DOCINFO info;
    info.lpszDocName = "../Minutes";  // only its plain name names the files
    ASSERT_GT(StartDoc(dc, &info), 0);
    for (int sheet = 1; sheet <= 3; ++sheet) {
      ASSERT_GT(StartPage(dc), 0);
      EXPECT_EQ(StartPage(dc), SP_ERROR) << "one sheet at a time";
      const RECT mark{100 * sheet, 100, 100 * sheet + 50, 150};
      FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"Minutes-1.png", "Minutes-2.png", "Minutes-3.png"}));
    EXPECT_EQ(mdtest::PictureSize((dir / "Minutes-2.png").string()), "2550 3300");
    EXPECT_EQ(GetPixel(dc, 210, 120), RGB(255, 255, 255)) << "the last sheet drawn is still on the page";

    // The escapes of the older programs: STARTDOC begins a sheet, NEWFRAME
    // ends one and begins the next, ENDDOC drops the one nothing ended.
    ASSERT_GT(Escape(dc, STARTDOC, 5, "Notes", nullptr), 0);
    ASSERT_GT(StartPage(dc), 0) << "takes over the sheet STARTDOC began";
    ASSERT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
    ASSERT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
    ASSERT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::exists(dir / "Notes-2.png"));
    EXPECT_FALSE(fs::exists(dir / "Notes-3.png"));

    // An abort procedure that answers FALSE cancels the job and its sheets go.
    g_abortCalls = 0;
    ASSERT_GT(SetAbortProc(dc, &StopAtSecond), 0);
    info.lpszDocName = "Draft";
    ASSERT_GT(StartDoc(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_FALSE(fs::exists(dir / "Draft-1.png"));
    EXPECT_FALSE(fs::exists(dir / "Draft-2.png"));
    EXPECT_EQ(EndDoc(dc), SP_ERROR) << "the job is gone";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(StartDoc(dc, &info), SP_ERROR);
  });
}

}  // namespace
