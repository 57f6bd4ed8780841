// The clipboard between this system and other X programs (xclip): text
// and pictures both ways, with the line ends and character sets of each
// side, large data in pieces (INCR), formats rendered only when another
// program asks; bad text or pictures from another program give no data.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "tests/common/pictures.h"
#include "x11test.h"

namespace {

using x11test::X11Test;

class ClipboardX11Test : public X11Test {
 protected:
  // The CLIPBOARD selection's owner now, as another client sees it.
  std::uint32_t Owner() {
    // A connection of its own makes the server answer as it would any other program. The result
    // stays 0 when nobody owns the selection, and also when the connection or a reply fails.
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    std::uint32_t window = 0;
    if (!xcb_connection_has_error(c)) {
      const char* name = "CLIPBOARD";
      // The 0 is only_if_exists: the atom is made if no client has named it yet.
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (owner != nullptr) window = owner->owner;
        // xcb replies are allocated with malloc and belong to the caller; free takes the null of a
        // failed reply too.
        std::free(owner);
      }
      std::free(atom);
    }
    // Needed after a failed connect as well, since xcb_connect returns an object even then.
    xcb_disconnect(c);
    return window;
  }
  // xclip holds the clipboard with the file's bytes (as the target), for
  // the requests of one look at the clipboard.
  void OfferFromXclip(const std::string& bytes, const std::string& target = "") {
    // The bytes go through a file because a shell argument cannot carry a NUL. The stream is a
    // temporary, closed at the end of the next statement, so the file is complete before xclip
    // reads it.
    const std::string path = (*dir_ / "offer.txt").string();
    std::ofstream(path, std::ios::binary) << bytes;
    OfferFileFromXclip(path, target);
  }
  void OfferFileFromXclip(const std::string& path, const std::string& target) {
    // Taken before xclip starts, so that the wait below can tell the new owner from the old one.
    const std::uint32_t before = Owner();
    // Without a target xclip offers the bytes as text under its usual names; a picture, or Latin-1
    // as STRING, needs its target named.
    const std::string t = target.empty() ? "" : " -t " + target;
    // TARGETS, then the data: two requests.
    Run("xclip -i -selection clipboard -l 2" + t + " " + path + " >/dev/null");
    // It takes the clipboard in the background: wait until it holds it.
    bool held = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held && std::chrono::steady_clock::now() < deadline) {
      const std::uint32_t now = Owner();
      // Zero means that nobody holds the clipboard, and the old window means that xclip has not
      // taken it yet. If our window held it before, the wait ends once a different nonzero window
      // appears.
      held = now != 0 && now != before;
    }
    // A fatal failure here returns from this helper alone, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(held);
  }
  // Text on our clipboard, put as a program puts it.
  void Put(HWND hwnd, const std::string& text) {
    // The order counts: EmptyClipboard drops the old formats and makes hwnd the owner, which must
    // happen between opening the clipboard and setting data.
    ASSERT_TRUE(OpenClipboard(hwnd));
    ASSERT_TRUE(EmptyClipboard());
    // One byte more than the text, for the NUL that ends CF_TEXT.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
    std::memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    // From here the memory belongs to the clipboard, so it is not freed.
    ASSERT_NE(SetClipboardData(CF_TEXT, mem), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }
  // A picture on our clipboard, as a program puts it.
  void PutPicture(HWND hwnd, UINT format, HANDLE data) {
    // The handle passes to the clipboard when SetClipboardData succeeds; the caller must not free
    // it afterwards.
    ASSERT_TRUE(OpenClipboard(hwnd));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(format, data), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }
  // The bytes of CF_DIB, none when the clipboard holds no picture (and
  // then no CF_BITMAP either).
  std::optional<std::string> GetDib(HWND hwnd) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(OpenClipboard(hwnd));
    std::optional<std::string> out;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
      const auto mem = static_cast<HGLOBAL>(h);
      // Copied while locked, by the block's size and not up to a NUL, since a DIB is full of zero
      // bytes. The handle stays the clipboard's.
      out = std::string(static_cast<const char*>(GlobalLock(mem)), GlobalSize(mem));
      GlobalUnlock(mem);
      // Checked within the same opening: a picture must be there as DIB and as bitmap, or as
      // neither.
      EXPECT_NE(GetClipboardData(CF_BITMAP), nullptr);
    } else {
      EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    }
    CloseClipboard();
    return out;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& name) { return (*dir_ / name).string(); }
  // A DIB as a BMP file: the file header, then the DIB.
  std::string SaveAsBmp(const std::string& dib, const std::string& name) {
    // Finds where the pixels begin, which the file header must state. For PatternDib(37, 23) the
    // header is 40 bytes and the table has 8 colours, so the offset is 14 + 40 + 32 = 86; with 23
    // rows of 40 bytes the whole file is 14 + 992 = 1006 bytes.
    std::uint32_t header = 0, colours = 0;
    std::memcpy(&header, dib.data(), 4);
    // The count of colours used lies at byte 32, which a header shorter than 40 bytes does not
    // have.
    if (header >= 40) std::memcpy(&colours, dib.data() + 32, 4);
    std::uint16_t bits = 0;
    std::memcpy(&bits, dib.data() + 14, 2);
    // A count of zero means a full table at 8 bits or fewer: 16 entries for 4 bits, 256 for 8.
    // Deeper pictures get no table from this.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    const std::uint32_t offset = 14 + header + colours * 4,
                        size = 14 + static_cast<std::uint32_t>(dib.size());
    std::string file = "BM";
    file.append(reinterpret_cast<const char*>(&size), 4);
    // The two reserved words of the file header.
    file.append(4, '\0');
    file.append(reinterpret_cast<const char*>(&offset), 4);
    file += dib;
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << file;
    return path;
  }
  // What our clipboard holds in a format, NULL text when nothing.
  std::optional<std::string> Get(HWND hwnd, UINT format) {
    // The text ends at its first NUL, whatever the size of the block. No value means that the
    // format is missing, which differs from an empty string.
    EXPECT_TRUE(OpenClipboard(hwnd));
    std::optional<std::string> out;
    if (HANDLE h = GetClipboardData(format)) {
      const auto mem = static_cast<HGLOBAL>(h);
      out = std::string(static_cast<const char*>(GlobalLock(mem)));
      GlobalUnlock(mem);
    }
    CloseClipboard();
    return out;
  }
};

TEST_F(ClipboardX11Test, TextTravelsBothWays) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    Put(hwnd, "Caf\xE9 notes\r\nline \x80 2");
    Settle();
    // Windows-1252 becomes UTF-8: 0xE9 turns into C3 A9, and 0x80, the euro sign, into E2 82 AC.
    // The CR of the line end is dropped.
    EXPECT_EQ(Run("xclip -o -selection clipboard"), "Caf\xC3\xA9 notes\nline \xE2\x82\xAC 2");
    const std::string targets = Run("xclip -o -selection clipboard -t TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

    ASSERT_NO_FATAL_FAILURE(OfferFromXclip("na\xC3\xAFve\nsecond line\n"));
    // The other way round: C3 AF becomes the single byte 0xEF, and each bare LF gains a CR.
    EXPECT_EQ(Get(hwnd, CF_TEXT), std::optional<std::string>("na\xEFve\r\nsecond line\r\n"));
    // The clipboard keeps what it took once the program has gone.
    const auto oem = Get(hwnd, CF_OEMTEXT);
    ASSERT_TRUE(oem.has_value());
    // Both character sets use one byte a character, so the lengths agree even where the bytes
    // differ.
    EXPECT_EQ(oem->size(), std::string("na\xEFve\r\nsecond line\r\n").size());
  });
}

TEST_F(ClipboardX11Test, MalformedTextFromAnotherProgramGivesNoData) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    // Four ways to be bad: a lead byte with nothing after it, a slash written in two bytes, the
    // surrogate U+D800 in three bytes, and a NUL inside the text. The last gives its length of 6,
    // since the literal alone would stop at the NUL.
    for (const std::string& bad : {std::string("caf\xC3"), std::string("\xC0\xAF overlong"),
                                  std::string("a\xED\xA0\x80 surrogate"), std::string("nul\0in", 6)}) {
      SCOPED_TRACE(bad);
      // Makes our window the owner again, so that the next xclip shows as a change of owner. It
      // also proves the refusal: the old text must not come back in place of the bad one.
      Put(hwnd, "ours");
      ASSERT_NO_FATAL_FAILURE(OfferFromXclip(bad));
      EXPECT_EQ(Get(hwnd, CF_TEXT), std::nullopt);
      EXPECT_EQ(Get(hwnd, CF_OEMTEXT), std::nullopt);
    }
  });
}

TEST_F(ClipboardX11Test, Latin1TextFromAProgramOfferingOnlyStringReachesCfText) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    // A missing ansi means that the offer must give no data at all.
    struct Case {
      std::string latin1;
      std::optional<std::string> ansi;
    };
    // Latin-1 0x80-0x9F are control codes, not Windows-1252's characters.
    for (const Case& c : {Case{"na\xEFve \xA3 5\nsecond\r\nthird\n", "na\xEFve \xA3 5\r\nsecond\r\nthird\r\n"},
                          Case{"\x80\x93quoted\x94\x9F\xFF", "??quoted??\xFF"},
                          Case{"caf\xC3", "caf\xC3"},  // not UTF-8: taken as the Latin-1 it is
                          Case{std::string("nul\0in", 6), std::nullopt}}) {
      SCOPED_TRACE(c.latin1);
      Put(hwnd, "ours");
      ASSERT_NO_FATAL_FAILURE(OfferFromXclip(c.latin1, "STRING"));
      EXPECT_EQ(Get(hwnd, CF_TEXT), c.ansi);
      const auto oem = Get(hwnd, CF_OEMTEXT);
      // The OEM text must exist exactly when the ANSI text does.
      EXPECT_EQ(oem.has_value(), c.ansi.has_value());
    }
  });
}

// An 8-bit DIB with a table of colours that every display shows alike, in
// a pattern that tells rows and columns apart (width not a multiple of 4).
std::string PatternDib(int width, int height) {
  // Stored as red, green, blue.
  const std::uint8_t colours[8][3] = {{255, 0, 0},   {0, 128, 0},   {0, 0, 255}, {255, 255, 0},
                                      {0, 255, 255}, {128, 0, 128}, {0, 0, 0},   {255, 255, 255}};
  BITMAPINFOHEADER h;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biClrUsed = 8;
  std::string dib(reinterpret_cast<const char*>(&h), sizeof h);
  // A DIB's colour table holds blue, green, red and a zero byte, hence the reversed indices.
  for (const auto& c : colours)
    dib += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), 0};
  // Rows are padded to a multiple of 4 bytes: 37 pixels take 40, 9 take 12 and 701 take 704.
  const int stride = (width + 3) & ~3;
  for (int y = 0; y < height; ++y) {
    std::string row(static_cast<std::size_t>(stride), '\0');
    // The colour steps every 5 pixels across and every 3 rows, so x = 12, y = 7 gives 2 + 2 = 4.
    // Row 0, the bottom one since the height is positive, is shifted by one colour, so a picture
    // turned upside down does not match.
    for (int x = 0; x < width; ++x)
      row[x] = static_cast<char>((x / 5 + y / 3 + (y == 0 ? 1 : 0)) % 8);
    dib += row;
  }
  return dib;
}

// The block is the caller's until it is handed to the clipboard.
HGLOBAL GlobalOf(const std::string& bytes) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(bytes.size()));
  std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  return mem;
}

TEST_F(ClipboardX11Test, OurPictureReachesOtherProgramsAsPngAndBmp) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    const std::string dib = PatternDib(37, 23);
    const std::string expected = SaveAsBmp(dib, "expected.bmp");
    for (const UINT format : {UINT{CF_DIB}, UINT{CF_BITMAP}}) {
      SCOPED_TRACE(format);
      HANDLE data = GlobalOf(dib);
      // The clipboard gets a bitmap made from the packed DIB, so the memory block is done with
      // once the bitmap exists and is freed here. For CF_DIB the block itself is handed over.
      if (format == CF_BITMAP) {
        const auto mem = static_cast<HGLOBAL>(data);
        data = gdi::CreateDIBitmapFromPacked(nullptr, GlobalLock(mem), GlobalSize(mem),
                                             DIB_RGB_COLORS);
        GlobalUnlock(mem);
        GlobalFree(mem);
      }
      ASSERT_NE(data, nullptr);
      PutPicture(hwnd, format, data);
      Settle();
      const std::string targets = Run("xclip -o -selection clipboard -t TARGETS");
      EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
      EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
      // A picture alone must not be announced as text.
      EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
      const std::string png = Path("out.png"), bmp = Path("out.bmp");
      Run("xclip -o -selection clipboard -t image/png > " + png);
      Run("xclip -o -selection clipboard -t image/bmp > " + bmp);
      // A PNG file begins with the byte 0x89 and then these three letters.
      EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
      // The count of differing pixels comes back as text, so "0" means that the pictures are
      // alike.
      EXPECT_EQ(mdtest::PixelsDiffering(png, expected), "0");
      EXPECT_EQ(mdtest::PixelsDiffering(bmp, expected), "0");
    }
  });
}

TEST_F(ClipboardX11Test, PicturesFromAnotherProgramReachCfDibAndCfBitmap) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    const std::string png = Path("src.png");
    // The gradient changes from top to bottom and the yellow point sits off centre, so a flipped
    // or shifted picture shows. At 41 pixels a 24-bit BMP row is 123 bytes and needs one byte of
    // padding.
    Run("convert -size 41x19 gradient:red-blue -fill yellow -draw 'point 3,2' PNG24:" + png);
    const std::string bmp3 = Path("src3.bmp"), bmp5 = Path("src5.bmp"), palette = Path("pal.bmp");
    // Three kinds of BMP: BMP3 asks for the old 40-byte header, plain BMP lets convert write a
    // later and longer one, and 16 colours give a file with a colour table.
    Run("convert " + png + " BMP3:" + bmp3);
    Run("convert " + png + " -type TrueColor BMP:" + bmp5);
    Run("convert " + png + " -colors 16 BMP3:" + palette);
    struct Case {
      std::string file, target;
    };
    for (const Case& c : {Case{png, "image/png"}, Case{bmp3, "image/bmp"}, Case{bmp5, "image/bmp"},
                          Case{palette, "image/bmp"}}) {
      SCOPED_TRACE(c.file);
      ASSERT_NO_FATAL_FAILURE(OfferFileFromXclip(c.file, c.target));
      const auto dib = GetDib(hwnd);
      // Fatal, because the lines below read through the value.
      ASSERT_TRUE(dib.has_value());
      std::uint32_t header = 0;
      std::memcpy(&header, dib->data(), 4);
      EXPECT_EQ(header, 40u);  // the form this system's programs read
      EXPECT_EQ(mdtest::PixelsDiffering(SaveAsBmp(*dib, "got.bmp"), c.file), "0");
    }
  });
}

TEST_F(ClipboardX11Test, MalformedPicturesFromAnotherProgramGiveNoData) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    const std::string png = Path("src.png"), bmp = Path("src.bmp");
    Run("convert -size 40x30 gradient:red-blue PNG24:" + png);
    Run("convert -size 40x30 gradient:red-blue BMP3:" + bmp);
    const std::string goodPng = ReadFile(png), goodBmp = ReadFile(bmp);
    // Makes sure that the patches and the cut below stay inside the file.
    ASSERT_GT(goodBmp.size(), 100u);
    // Overwrites four bytes in a copy of the good BMP. The offsets used are 10 for where the
    // pixels start, 14 for the size of the header and 18 for the width.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
      std::string b = goodBmp;
      std::memcpy(b.data() + at, &value, 4);
      return b;
    };
    struct Case {
      const char* what;
      std::string bytes, target;
    };
    // Each entry breaks one thing. Byte 29 of a PNG is the first of the header chunk's checksum: 8
    // of signature, 4 of length, 4 of type and 13 of data come before it. A width of 0x40000000 at
    // 24 bits a pixel gives a row whose bit count does not fit in 32 bits.
    const Case cases[] = {
        {"PNG signature only", goodPng.substr(0, 8), "image/png"},
        {"truncated PNG", goodPng.substr(0, goodPng.size() / 2), "image/png"},
        {"PNG with a bad checksum", goodPng.substr(0, 29) + "\xFF" + goodPng.substr(30),
         "image/png"},
        {"text as PNG", "not a picture at all", "image/png"},
        {"truncated BMP", goodBmp.substr(0, goodBmp.size() - 10), "image/bmp"},
        {"BMP bits past the end", patched(10, 0x7FFFFFF0), "image/bmp"},
        {"BMP of no width", patched(18, 0), "image/bmp"},
        {"BMP far too wide", patched(18, 0x40000000), "image/bmp"},
        {"BMP header of unknown size", patched(14, 77), "image/bmp"},
        {"BM alone", "BM", "image/bmp"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Put(hwnd, "ours");
      ASSERT_NO_FATAL_FAILURE(OfferFromXclip(c.bytes, c.target));
      EXPECT_EQ(GetDib(hwnd), std::nullopt);
      // The text put before the offer must be gone too, since another program has taken the
      // clipboard.
      EXPECT_EQ(Get(hwnd, CF_TEXT), std::nullopt);
    }
  });
}

TEST_F(ClipboardX11Test, LargeTextsAndPicturesTravelInPieces) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    // Ours out: far more than one piece.
    std::string ours, oursX;
    // Builds the text with CR LF and its expected form with LF side by side, past 1,228,800 bytes.
    // The numbered lines make a lost, repeated or swapped piece show up as a difference.
    for (int i = 0; ours.size() < 1200 * 1024; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the notebook";
      ours += line + "\r\n";
      oursX += line + "\n";
    }
    Put(hwnd, ours);
    Settle();
    const std::string got = Run("xclip -o -selection clipboard");
    EXPECT_EQ(got.size(), oursX.size());
    // Compared as a bool, so that a failure does not print more than a megabyte of text.
    EXPECT_TRUE(got == oursX);
    // 500 rows of 704 bytes: 352,000 bytes of pixels.
    const std::string dib = PatternDib(701, 500);
    PutPicture(hwnd, CF_DIB, GlobalOf(dib));
    Settle();
    const std::string bmp = Path("big.bmp");
    Run("xclip -o -selection clipboard -t image/bmp > " + bmp);
    EXPECT_EQ(mdtest::PixelsDiffering(bmp, SaveAsBmp(dib, "expected.bmp")), "0");

    // Theirs in: more than xclip puts in one piece.
    std::string theirs, theirsOurs;
    // Runs past 6,291,456 bytes; the expected text is one byte longer for each line.
    for (int i = 0; theirs.size() < 6 * 1024 * 1024; ++i) {
      const std::string line = "their line " + std::to_string(i);
      theirs += line + "\n";
      theirsOurs += line + "\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(OfferFromXclip(theirs));
    const auto text = Get(hwnd, CF_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), theirsOurs.size());
    EXPECT_TRUE(*text == theirsOurs);
  });
}

// The owner of delayed formats, on a task of its own: it renders them when
// asked, and says on which task it was asked.
std::mutex g_renderMutex;
// Format and task in the order of the requests. The owner's thread writes it and the test's thread
// reads it, so both take g_renderMutex.
std::vector<std::pair<UINT, HTASK>> g_rendered;

// Answers WM_RENDERFORMAT by setting the data without opening the clipboard: whoever asked for the
// format has it open already.
LRESULT RenderOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_RENDERFORMAT) {
    {
      // The inner block lets go of the lock before any rendering starts.
      std::lock_guard lock(g_renderMutex);
      g_rendered.emplace_back(static_cast<UINT>(wParam), GetCurrentTask());
    }
    if (wParam == CF_TEXT) {
      const std::string text = "rendered\r\nlate";
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
      std::memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
      GlobalUnlock(mem);
      SetClipboardData(CF_TEXT, mem);
    } else if (wParam == CF_DIB) {
      SetClipboardData(CF_DIB, GlobalOf(PatternDib(9, 7)));
    }
    return 0;
  }
  // The test's signal to end. PostQuitMessage acts on the queue of the calling task, so it has to
  // run here and not in the test's thread.
  if (msg == WM_USER) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ClipboardX11Test, DelayedFormatsAreRenderedOnTheOwnersTaskForAnotherProgram) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  WNDCLASS wc;
  wc.lpfnWndProc = RenderOwnerProc;
  wc.lpszClassName = "MDRenderOwner";
  // The class is registered on the test's thread but used by a window of another task, so it is
  // made global.
  wc.style = CS_GLOBALCLASS;
  ASSERT_NE(RegisterClass(&wc), 0);
  {
    std::lock_guard lock(g_renderMutex);
    g_rendered.clear();
  }
  // Carries the window and its task to the test's thread. It is filled after the formats are on
  // the clipboard, so the test cannot ask too early.
  std::promise<std::pair<HWND, HTASK>> made;
  std::thread owner([&] {
    kernel::RunAsTask([&] {
      HWND hwnd = CreateWindow("MDRenderOwner", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
      // Null data promises a format to be rendered later. SetClipboardData then returns null,
      // which is why these two calls are negated.
      const bool put = OpenClipboard(hwnd) && EmptyClipboard() &&
                       !SetClipboardData(CF_TEXT, nullptr) && !SetClipboardData(CF_DIB, nullptr) &&
                       CloseClipboard();
      made.set_value({put ? hwnd : nullptr, GetCurrentTask()});
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
      DestroyWindow(hwnd);
    });
  });
  const auto [hwnd, ownerTask] = made.get_future().get();
  if (hwnd != nullptr) {
    ASSERT_TRUE(x_->Sync());
    EXPECT_EQ(Run("xclip -o -selection clipboard"), "rendered\nlate");
    const std::string png = Path("late.png");
    Run("xclip -o -selection clipboard -t image/png > " + png);
    EXPECT_EQ(mdtest::PixelsDiffering(png, SaveAsBmp(PatternDib(9, 7), "late.bmp")), "0");
    PostMessage(hwnd, WM_USER, 0, 0);
  }
  owner.join();
  ASSERT_NE(hwnd, nullptr);
  // A class can go once its windows are gone; the owner destroys its window before its thread
  // ends, and the join above waits for that.
  EXPECT_TRUE(UnregisterClass("MDRenderOwner", nullptr));
  std::lock_guard lock(g_renderMutex);
  // One rendering for each format fetched, in the order fetched, both on the owner's task and not
  // on the one that asked.
  ASSERT_EQ(g_rendered.size(), 2u);
  EXPECT_EQ(g_rendered[0], std::make_pair(UINT{CF_TEXT}, ownerTask));
  EXPECT_EQ(g_rendered[1], std::make_pair(UINT{CF_DIB}, ownerTask));
}

}  // namespace
