/*
 * Tests metafiles from recording to playback. Some tests compare recorded bytes with a table
 * written by hand. The fixture draws one Scene both directly and through a metafile and demands
 * equal pixels, for playback as a whole, record by record, and after trips through disk, copies
 * and raw bits. Others build damaged metafiles: a broken header or record length must get the
 * whole file refused, while a bad record in a well-formed file is skipped. The last ones look at
 * the object table and at what SelectObject answers on a metafile DC.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/text.h"
#include "platform/kernel/gmem.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace {

// A metafile handle is the handle of a global memory block, so its bytes can be copied out between
// lock and unlock. The handle must not be null and still belongs to the caller.
std::vector<BYTE> BitsOf(HMETAFILE hmf) {
  HGLOBAL block = reinterpret_cast<HGLOBAL>(hmf);
  const DWORD size = GlobalSize(block);
  const auto* p = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> bytes(p, p + size);
  GlobalUnlock(block);
  return bytes;
}

// A metafile handle over bytes built by hand (SetMetaFileBits would refuse
// malformed ones, which is what some tests want to get past).
HMETAFILE RawMetaFile(const std::vector<BYTE>& bytes) {
  // The block belongs to the caller, who frees it through DeleteMetaFile or, if it was never
  // accepted as a metafile, through GlobalFree.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return reinterpret_cast<HMETAFILE>(block);
}

using mdtest::PutLe16;
using mdtest::PutLe32;

// A metafile of the given records (each: function and parameter words),
// with a correct header and an end record.
std::vector<BYTE> Build(const std::vector<std::pair<WORD, std::vector<int>>>& records,
                        int objects = 0) {
  std::vector<BYTE> body;
  // The end record has 3 words, so no metafile has a smaller maximum.
  DWORD largest = 3;
  for (const auto& [function, params] : records) {
    // Sizes count 16-bit words: two for the size itself, one for the function, then the
    // parameters. A rectangle with its four parameters has 7.
    const DWORD words = 3 + static_cast<DWORD>(params.size());
    largest = std::max(largest, words);
    PutLe32(body, words);
    PutLe16(body, function);
    for (int p : params) PutLe16(body, p);
  }
  PutLe32(body, 3);
  PutLe16(body, 0);
  std::vector<BYTE> out;
  PutLe16(out, 1);
  PutLe16(out, 9);
  PutLe16(out, 0x0300);
  // The size covers the 18 header bytes too, in words. With one rectangle the body is 14 + 6 = 20
  // bytes, and (18 + 20) / 2 = 19.
  PutLe32(out, static_cast<DWORD>((18 + body.size()) / 2));
  // The number of object table entries a player sets aside. It is not worked out from the records,
  // so a caller whose records create objects has to pass it.
  PutLe16(out, objects);
  PutLe32(out, largest);
  PutLe16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(MetaFileRecording, WritesStandardRecords) {
  HDC mf = CreateMetaFile(nullptr);
  ASSERT_NE(mf, nullptr);
  MoveToEx(mf, 10, 20, nullptr);
  LineTo(mf, 30, 40);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  // The first selection writes two records, one that creates the pen as table entry 0 and one that
  // selects entry 0.
  SelectObject(mf, pen);
  TextOut(mf, 5, 6, "Hi!", 3);
  SelectObject(mf, pen);  // known already: selected again, not made again
  HMETAFILE hmf = CloseMetaFile(mf);
  ASSERT_NE(hmf, nullptr);
  // The size 0x2E is 46 words, or 92 bytes: 18 of header, 10 + 10 + 16 + 8 + 16 + 8 of records and
  // 6 of end record. The largest record is 8 words. Parameters are stored last one first, so y
  // comes before x, and the three characters are padded to a whole word.
  const std::vector<BYTE> golden = {
      0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x2E, 0x00, 0x00, 0x00,  // type, header, version, size
      0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,              // objects, largest, 0
      0x05, 0x00, 0x00, 0x00, 0x14, 0x02, 0x14, 0x00, 0x0A, 0x00,  // MOVETO y x
      0x05, 0x00, 0x00, 0x00, 0x13, 0x02, 0x28, 0x00, 0x1E, 0x00,  // LINETO y x
      0x08, 0x00, 0x00, 0x00, 0xFA, 0x02, 0x00, 0x00, 0x03, 0x00,  // CREATEPENINDIRECT
      0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,                          //   style, width, colour
      0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00,              // SELECTOBJECT 0
      0x08, 0x00, 0x00, 0x00, 0x21, 0x05, 0x03, 0x00, 'H',  'i',   // TEXTOUT count, text,
      '!',  0x00, 0x06, 0x00, 0x05, 0x00,                          //   padding, y, x
      0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00,              // SELECTOBJECT 0
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00,                          // end
  };
  EXPECT_EQ(BitsOf(hmf), golden);
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(hmf)), golden.size());
  EXPECT_TRUE(DeleteMetaFile(hmf));
  // The metafile holds a description of the pen and not the pen itself, so the test still owns it
  // and deletes it.
  EXPECT_TRUE(DeleteObject(pen));
}

TEST(MetaFileRecording, TextAndFontRecordsHoldTheirFields) {
  HDC mf = CreateMetaFile(nullptr);
  const LOGFONT lf = gditest::Font("Arial", -13, FW_BOLD, 1, FF_SWISS);
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(mf, font);
  SetTextAlign(mf, TA_BASELINE);
  const RECT rc{1, 2, 3, 4};
  const int dx[] = {7, 8};
  ExtTextOut(mf, 11, 12, ETO_CLIPPED, &rc, "ab", 2, dx);
  HMETAFILE hmf = CloseMetaFile(mf);
  const std::vector<BYTE> bits = BitsOf(hmf);
  // The record is 56 bytes, 6 of size and function and 50 of a LOGFONT with 16-bit fields. F3 FF
  // is the height -13 and BC 02 the weight 700.
  std::vector<BYTE> font_record = {0x1C, 0x00, 0x00, 0x00, 0xFB, 0x02,  // 28 words
                                   0xF3, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x02,
                                   0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,
                                   'A',  'r',  'i',  'a',  'l'};
  // The name field has a fixed 32 bytes, so with the 18 before it the structure takes 50.
  // Everything after the name has to be zero, not leftover memory.
  font_record.resize(6 + 50, 0);
  // The text record is 14 words: 3 of size and function, 4 of y, x, count and options, 4 of
  // rectangle, 1 for the two characters and 2 for their spacing.
  const std::vector<BYTE> rest = {
      0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00,              // SELECTOBJECT 0
      0x04, 0x00, 0x00, 0x00, 0x2E, 0x01, 0x18, 0x00,              // SETTEXTALIGN 24
      0x0E, 0x00, 0x00, 0x00, 0x32, 0x0A, 0x0C, 0x00, 0x0B, 0x00,  // EXTTEXTOUT y x
      0x02, 0x00, 0x04, 0x00,                                      //   count, ETO_CLIPPED
      0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,              //   rectangle
      'a',  'b',  0x07, 0x00, 0x08, 0x00,                          //   text, dx
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  // The header is copied from the result itself, so this test is about the records alone.
  std::vector<BYTE> expected(bits.begin(), bits.begin() + 18);
  expected.insert(expected.end(), font_record.begin(), font_record.end());
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(bits, expected);
  DeleteMetaFile(hmf);
  DeleteObject(font);
}

// The same drawing, either straight onto a DC or into a metafile.
void Scene(HDC dc, HDC source) {
  SetBkColor(dc, RGB(255, 255, 0));
  SetTextColor(dc, RGB(0, 0, 128));
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 160, 0));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  // The previous objects are kept so that the new ones can be deselected at the end. This relies
  // on SelectObject answering the old object on a metafile DC as well.
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Rectangle(dc, 5, 5, 60, 40);
  SelectObject(dc, hatch);
  Ellipse(dc, 70, 5, 130, 45);
  const POINT zig[] = {{5, 60}, {30, 50}, {55, 70}, {80, 50}, {105, 70}};
  Polyline(dc, zig, 5);
  const POINT tri[] = {{120, 60}, {150, 90}, {110, 95}};
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, tri, 3);

  const LOGFONT lf = gditest::Font("Arial", -18, FW_BOLD);
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  TextOut(dc, 5, 100, "Metafile", 8);
  const RECT clip{5, 125, 70, 140};
  // This comes before the switch to TRANSPARENT. ETO_OPAQUE fills the rectangle with the yellow
  // background, and ETO_CLIPPED cuts off the text that sticks out.
  ExtTextOut(dc, 8, 124, ETO_OPAQUE | ETO_CLIPPED, &clip, "Opaque clipped", 14, nullptr);
  SetBkMode(dc, TRANSPARENT);
  RECT box{160, 5, 250, 80};
  // The -1 makes DrawText find the end of the string itself, and the ampersand is not drawn but
  // underlines the W.
  DrawText(dc, "&Word wrapped text in a box", -1, &box, DT_WORDBREAK | DT_CENTER);
  const int tabs[] = {40};
  SetTextAlign(dc, TA_BASELINE);
  TabbedTextOut(dc, 160, 110, "a\tb\tc", 5, 1, tabs, 160);
  SetTextAlign(dc, TA_LEFT | TA_TOP);

  // A 4x4 24-bit DIB stretched to 16x16.
  struct {
    BITMAPINFOHEADER h;
    // A row is 4 pixels of 3 bytes, 12 in all, already a multiple of four and so without padding.
    // At 24 bits there is no colour table, and the pixels may follow the header directly.
    BYTE bits[4 * 12];
  } dib{};
  dib.h.biSize = sizeof(BITMAPINFOHEADER);
  dib.h.biWidth = 4;
  dib.h.biHeight = 4;
  dib.h.biPlanes = 1;
  dib.h.biBitCount = 24;
  // The largest value is 47 * 5 = 235, so nothing wraps in the byte.
  for (int i = 0; i < 48; ++i) dib.bits[i] = static_cast<BYTE>(i * 5);
  StretchDIBits(dc, 260, 5, 16, 16, 0, 0, 4, 4, dib.bits,
                reinterpret_cast<const BITMAPINFO*>(&dib.h), DIB_RGB_COLORS, SRCCOPY);
  BitBlt(dc, 260, 30, 20, 10, source, 2, 3, SRCCOPY);
  // PATINVERT combines the destination with the selected brush, here still the hatch.
  PatBlt(dc, 255, 50, 30, 20, PATINVERT);
  // DSTINVERT reads nothing but the destination, so the source DC may be null.
  BitBlt(dc, 250, 75, 40, 10, nullptr, 0, 0, DSTINVERT);

  // The saved state includes the clip and the selected brush. After RestoreDC the ellipse's narrow
  // clip is gone and the hatch is selected again.
  SaveDC(dc);
  IntersectClipRect(dc, 300, 10, 330, 30);
  SelectObject(dc, brush);
  Ellipse(dc, 290, 0, 340, 40);
  RestoreDC(dc, -1);
  HRGN rgn = CreateEllipticRgn(300, 50, 340, 90);
  FillRgn(dc, rgn, hatch);
  DeleteObject(rgn);

  // Scaled: two logical units per pixel.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  // With two units per pixel, logical (0,0) lands on device (400 / 2, 200 / 2) = (200,100), and
  // the 60x40 rectangle below covers 30x20 pixels. The scaling, like the TRANSPARENT mode, is left
  // set on the DC, so a second Scene on the same one would come out differently.
  SetWindowOrgEx(dc, -400, -200, nullptr);
  Rectangle(dc, 0, 0, 60, 40);
  TextOut(dc, 0, 50, "Half", 4);

  // The old objects go back first, so that none of the four deleted below is still selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(hatch);
}

// Keeps two equal white surfaces, one for direct drawing and one for playback, and a small
// gradient as blit source. A test draws Scene on direct_, plays a recording of it on played_ and
// compares the two.
class MetaFilePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* m : {&direct_, &played_}) PatBlt(m->dc(), 0, 0, 400, 200, WHITENESS);
    // A source picture for the blit.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) source_.setRaw(x, y, RGB(x * 6, y * 12, 90));
  }
  // Scene runs against a recording DC here, so nothing is drawn until the metafile is played. The
  // caller owns the handle and deletes it.
  HMETAFILE Record() {
    HDC mf = CreateMetaFile(nullptr);
    Scene(mf, source_.dc());
    return CloseMetaFile(mf);
  }
  void ExpectSamePixels() {
    const auto& a = direct_.surface().pixels;
    const auto& b = played_.surface().pixels;
    ASSERT_EQ(a.size(), b.size());
    // Counting gives one failure with the number of wrong pixels, where a check per pixel could
    // report up to 80,000.
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 0);
  }

  gditest::MemDC direct_{400, 200, 24};
  gditest::MemDC played_{400, 200, 24};
  gditest::MemDC source_{40, 20, 24};
};

TEST_F(MetaFilePlay, PlayingDrawsWhatDirectDrawingDraws) {
  Scene(direct_.dc(), source_.dc());
  HMETAFILE hmf = Record();
  ASSERT_NE(hmf, nullptr);
  ASSERT_TRUE(PlayMetaFile(played_.dc(), hmf));
  ExpectSamePixels();
  // The player leaves the DC as it found it.
  EXPECT_EQ(GetMapMode(played_.dc()), MM_TEXT);
  EXPECT_EQ(GetBkMode(played_.dc()), OPAQUE);
  // Selecting another pen answers the one in place. It must still be a live pen, which it would
  // not be if the player had deleted its own pens without first putting the old one back.
  EXPECT_EQ(GetObjectType(SelectObject(played_.dc(), GetStockObject(BLACK_PEN))), OBJ_PEN);
  DeleteMetaFile(hmf);
}

// stopAfter is the number of records to play before stopping. The count starts at 0 and grows, so
// -1 is never reached and everything plays.
struct EnumState {
  int records = 0;
  int stopAfter = -1;
};

// Plays one record and counts it, or answers 0 to end the enumeration. The state is read on each
// call, so data may be 0 only where no record is ever handed over, as with the refused metafiles
// further down.
int CALLBACK_Play(HDC hdc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM data) {
  auto* state = reinterpret_cast<EnumState*>(data);
  if (state->records == state->stopAfter) return 0;
  ++state->records;
  PlayMetaFileRecord(hdc, table, record, static_cast<UINT>(objects));
  return 1;
}

TEST_F(MetaFilePlay, EnumerationPlaysRecordByRecordAndCanStop) {
  Scene(direct_.dc(), source_.dc());
  HMETAFILE hmf = Record();
  EnumState all;
  ASSERT_TRUE(EnumMetaFile(played_.dc(), hmf, CALLBACK_Play, reinterpret_cast<LPARAM>(&all)));
  ExpectSamePixels();
  EXPECT_GT(all.records, 40);
  EnumState some;
  some.stopAfter = 3;
  // Three records play, the fourth call answers 0, and EnumMetaFile passes that on as its own
  // result. The pixels were compared before this, so drawing over them again does no harm.
  EXPECT_FALSE(EnumMetaFile(played_.dc(), hmf, CALLBACK_Play, reinterpret_cast<LPARAM>(&some)));
  EXPECT_EQ(some.records, 3);
  DeleteMetaFile(hmf);
}

TEST_F(MetaFilePlay, DiskMetaFilesCopiesAndBits) {
  const mdtest::TempDir dir("mdmeta");
  const std::string path = (dir / "a.wmf").string();
  HDC mf = CreateMetaFile(path.c_str());
  ASSERT_NE(mf, nullptr);
  Scene(mf, source_.dc());
  HMETAFILE disk = CloseMetaFile(mf);
  ASSERT_NE(disk, nullptr);
  const std::vector<BYTE> file = mdtest::ReadFile(path);
  // The block behind a disk metafile's handle holds the same bytes as the file, the type word
  // included.
  EXPECT_EQ(file, BitsOf(disk));
  EXPECT_EQ(file[0], 2);  // a disk metafile

  HMETAFILE read = GetMetaFile(path.c_str());
  ASSERT_NE(read, nullptr);
  HMETAFILE copy = CopyMetaFile(read, nullptr);
  ASSERT_NE(copy, nullptr);
  std::vector<BYTE> memory = file;
  // Copying to memory changes the type from 2 to 1 and nothing else.
  memory[0] = 1;
  EXPECT_EQ(BitsOf(copy), memory);

  // The bits and back: the same handle, still playable.
  HGLOBAL bits = GetMetaFileBits(copy);
  ASSERT_NE(bits, nullptr);
  // The block passes from copy to bits to again. After that just one of the three may be deleted,
  // which is why copy is missing from the loop below.
  HMETAFILE again = SetMetaFileBits(bits);
  ASSERT_NE(again, nullptr);
  Scene(direct_.dc(), source_.dc());
  ASSERT_TRUE(PlayMetaFile(played_.dc(), again));
  ExpectSamePixels();
  for (HMETAFILE h : {disk, read, again}) EXPECT_TRUE(DeleteMetaFile(h));
  EXPECT_EQ(GetMetaFile((path + ".missing").c_str()), nullptr);
}

TEST(MetaFileReader, AnOutsideReaderRendersARecordedMetaFile) {
  // The shell answers nonzero when the tool is not on the path, and the test is then skipped, not
  // failed.
  if (std::system("command -v wmf2svg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "wmf2svg (libwmf-bin) is not installed";
  const mdtest::TempDir dir("mdmeta");
  const std::string wmf = (dir / "out.wmf").string();
  const std::string svg = wmf + ".svg";
  HDC mf = CreateMetaFile(wmf.c_str());
  // An outside reader has no DC to take a size from, so the window origin and extent tell it how
  // large the picture is.
  SetWindowOrgEx(mf, 0, 0, nullptr);
  SetWindowExtEx(mf, 200, 100, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(mf, pen);
  SelectObject(mf, brush);
  Rectangle(mf, 10, 10, 90, 60);
  const POINT line[] = {{100, 10}, {150, 60}, {190, 20}};
  Polyline(mf, line, 3);
  const LOGFONT lf = gditest::Font("Arial", -16, FW_DONTCARE);
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(mf, font);
  TextOut(mf, 20, 70, "Outside", 7);
  HMETAFILE hmf = CloseMetaFile(mf);
  ASSERT_NE(hmf, nullptr);
  const std::string cmd = "wmf2svg -o '" + svg + "' '" + wmf + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(svg);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The checks look just for element names and the text, since coordinates and styles are written
  // in the reader's own way.
  EXPECT_NE(out.find("<svg"), std::string::npos);
  EXPECT_NE(out.find("Outside"), std::string::npos);
  EXPECT_NE(out.find("polyline"), std::string::npos);
  EXPECT_NE(out.find("rect"), std::string::npos);
  DeleteMetaFile(hmf);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

TEST(MetaFileRefusal, MalformedMetaFilesAreRefusedWhole) {
  const std::vector<BYTE> good = Build({{META_RECTANGLE, {30, 30, 10, 10}}});
  // Makes a copy of the good metafile with some bytes overwritten. The header takes 18 bytes, so
  // offset 18 is the size of the first record and offset 6 the size of the whole metafile.
  auto with = [&good](std::size_t at, std::vector<BYTE> bytes) {
    std::vector<BYTE> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  std::vector<BYTE> truncated(good.begin(), good.end() - 4);
  std::vector<BYTE> shortHeader(good.begin(), good.begin() + 10);
  const std::vector<std::vector<BYTE>> bad = {
      {},
      shortHeader,
      with(0, {3, 0}),               // type
      with(2, {8, 0}),               // header size
      with(4, {0x00, 0x02}),         // version
      with(6, {0xFF, 0x00}),         // mtSize beyond the data
      with(6, {0x02, 0x00}),         // mtSize below the header
      with(18, {0x02, 0, 0, 0}),     // a record of 2 words
      with(18, {0x00, 0, 0, 0}),     // a record of 0 words
      with(18, {0xFF, 0xFF, 0, 0}),  // a record past the end
      with(18, {0xFF, 0xFF, 0xFF, 0xFF}),
      truncated,                     // mtSize says more than there is
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    gditest::MemDC mem(40, 40, 24);
    PatBlt(mem.dc(), 0, 0, 40, 40, WHITENESS);
    // The empty case becomes a block of a single zero byte, so that there is memory to allocate
    // and lock. It is still far shorter than a header.
    HMETAFILE raw = RawMetaFile(bad[i].empty() ? std::vector<BYTE>{0} : bad[i]);
    // After a refusal the block still belongs to the caller, which is why it can be used in the
    // next calls and has to be freed at the end of the turn.
    EXPECT_EQ(SetMetaFileBits(reinterpret_cast<HGLOBAL>(raw)), nullptr) << i;
    EXPECT_FALSE(PlayMetaFile(mem.dc(), raw)) << i;
    EXPECT_FALSE(EnumMetaFile(mem.dc(), raw, CALLBACK_Play, 0)) << i;
    EXPECT_EQ(CopyMetaFile(raw, nullptr), nullptr) << i;
    // The surface must be untouched. In the cases where a record is damaged, this shows that the
    // records are checked before any of them is played.
    EXPECT_EQ(mem.count(RGB(255, 255, 255)), 40 * 40) << i;
    GlobalFree(reinterpret_cast<HGLOBAL>(raw));
  }
  // The unchanged metafile is accepted, so the refusals above come from the changes and not from
  // how Build lays things out.
  HMETAFILE ok = RawMetaFile(good);
  gditest::MemDC mem(40, 40, 24);
  EXPECT_TRUE(PlayMetaFile(mem.dc(), ok));
  EXPECT_FALSE(PlayMetaFile(nullptr, ok));
  EXPECT_FALSE(DeleteMetaFile(nullptr));
  EXPECT_TRUE(DeleteMetaFile(ok));
}

TEST(MetaFileRefusal, BadRecordsAreSkippedAndTheRestPlays) {
  std::vector<int> bigDib = {0x0020, 0x00CC, 0, 0, 4, 4, 0, 0};  // SRCCOPY, 4x4 at 0,0
  // These 20 words are a 40-byte bitmap header: its size, 4 by 4, one plane, 24 bits, and the rest
  // zero. The 48 bytes of pixels it calls for are left out.
  for (int v : {40, 0, 4, 0, 4, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) bigDib.push_back(v);
  const std::vector<BYTE> mf = Build(
      {
          {META_POLYLINE, {50, 1, 1, 2, 2}},        // 50 points claimed, 2 given
          {META_POLYPOLYGON, {2, 3, 30000, 1, 1}},  // counts beyond the record
          {META_SELECTOBJECT, {7}},                 // no such object
          {META_DELETEOBJECT, {0}},                 // an empty entry
          {META_CREATEFONTINDIRECT, {-12, 0, 0}},   // truncated
          {META_TEXTOUT, {200, 0x6968}},            // text longer than the record
          {META_EXTTEXTOUT, {1, 1, 2, ETO_CLIPPED, 0}},
          {META_CREATEPALETTE, {0x300, 500, 0}},
          {META_CREATEREGION, {0, 6, 0, 0, 0, 9, 0, 0, 0, 0, 0, 4, 0, 5}},
          {META_DIBBITBLT, bigDib},  // a 4x4 DIB header without its bits
          {META_ARC, {0, 0, 0, 0, 10, 10, 0, 0}},
          {0x7777, {}},
          {META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x0000, 0}},  // red
          {META_CREATEBRUSHINDIRECT, {BS_SOLID, 0xFF00, 0x0000, 0}},  // no room left
          {META_SELECTOBJECT, {0}},
          {META_RECTANGLE, {30, 30, 10, 10}},
      },
      1);
  // The lengths of all records are right, so the metafile is accepted here. What is wrong inside a
  // record comes to light when that record is played.
  HMETAFILE hmf = SetMetaFileBits(reinterpret_cast<HGLOBAL>(RawMetaFile(mf)));
  ASSERT_NE(hmf, nullptr);
  gditest::MemDC mem(40, 40, 24);
  PatBlt(mem.dc(), 0, 0, 40, 40, WHITENESS);
  EXPECT_TRUE(PlayMetaFile(mem.dc(), hmf));
  // The table has one entry. The red brush takes it, the green one finds no room, and SELECTOBJECT
  // 0 therefore fills the rectangle in red. Green here would mean that a full table had been
  // overwritten.
  EXPECT_EQ(mem.raw(20, 20), RGB(255, 0, 0));
  EXPECT_EQ(mem.raw(5, 5), RGB(255, 255, 255));
  // One by one, each bad record answers FALSE.
  struct Count {
    int failed = 0;
  } count;
  EnumMetaFile(
      mem.dc(), hmf,
      [](HDC hdc, HANDLETABLE* t, METARECORD* r, int n, LPARAM data) {
        // The failure is counted and the callback still answers 1, so one bad record doesn't end
        // the enumeration.
        if (!PlayMetaFileRecord(hdc, t, r, static_cast<UINT>(n))) ++reinterpret_cast<Count*>(data)->failed;
        return 1;
      },
      reinterpret_cast<LPARAM>(&count));
  // The first twelve records fail and so does the second brush. The red brush, its selection and
  // the rectangle succeed.
  EXPECT_EQ(count.failed, 13);
  DeleteMetaFile(hmf);
}

TEST(MetaFileObjects, DeletedObjectsLeaveTheTable) {
  HDC mf = CreateMetaFile(nullptr);
  for (int i = 0; i < 5; ++i) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(i, 0, 0));
    HGDIOBJ old = SelectObject(mf, pen);
    LineTo(mf, i, i);
    // The old pen is selected again first, so the new one is free to be deleted and its table
    // entry can go to the next pen.
    SelectObject(mf, old);
    EXPECT_TRUE(DeleteObject(pen));
  }
  HMETAFILE hmf = CloseMetaFile(mf);
  // The object count in the header is at bytes 10 and 11, low byte first. Without reuse it would
  // grow with each of the five pens.
  const auto bits = BitsOf(hmf);
  // The stock pen and one entry that each new pen reuses.
  EXPECT_EQ(bits[10] | (bits[11] << 8), 2);
  DeleteMetaFile(hmf);
}

TEST(MetaFileObjects, SelectingIntoAMetaFileAnswersThePreviousObject) {
  HDC mf = CreateMetaFile(nullptr);
  HPEN a = CreatePen(PS_SOLID, 1, 0);
  HPEN b = CreatePen(PS_DOT, 1, 0);
  // A new metafile DC starts with the stock black pen, like any other DC, although it has no
  // surface to draw on.
  EXPECT_EQ(SelectObject(mf, a), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(mf, b), a);
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, nullptr);
  EXPECT_EQ(SelectObject(mf, bm), nullptr);  // no bitmaps in a metafile DC
  // Puts the stock pen back, so that neither a nor b is still selected when they are deleted at
  // the end.
  SelectObject(mf, GetStockObject(BLACK_PEN));
  DeleteMetaFile(CloseMetaFile(mf));
  EXPECT_EQ(CloseMetaFile(mf), nullptr);  // closed already
  gditest::MemDC mem(4, 4, 24);
  // A memory DC records nothing, so there is no metafile to close and the answer is null.
  EXPECT_EQ(CloseMetaFile(mem.dc()), nullptr);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(a), static_cast<HGDIOBJ>(b), static_cast<HGDIOBJ>(bm)})
    DeleteObject(o);
}

}  // namespace
