/*
 * Checks text notes: their stored bytes, edits made directly or by edit commands, the caret, word
 * wrapping, the clipboard block and partial repainting. Note makes a note on the test window,
 * measures its font and types the text in, while StreamForm and FileForm give bytes to read one
 * from, which has no page until SetPage and no metrics until it is first measured. Lines are
 * separated by carriage returns within one text, and the caret is an index into it. Two tests keep
 * a local and a remote copy, give both the same change and demand equal results.
 */
#include "notebook/model/textann.h"

#include <cstring>
#include <memory>
#include <string>

#include "notebook/model/ecommand.h"
#include "platform/gdi/text.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

// The annotation part of a note at (10, 20, 30, 40), colour 0x00112233,
// owner 2, word 1 = 1, no id, time 0x01020304.
const Bytes kBaseStream = {0x01, '@', 0x00, 0x00, ':', 0x0c, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}',
                           0x02, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,
                           0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
// The bare values of the stream form. The creation time's class number starts at byte 5 and its
// four value bytes at 7; the older-layout test relies on these offsets.
const Bytes kBaseFile = {0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0c, 0x80, 0x04, 0x03, 0x02, 0x01,
                         0x02, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,
                         0x00, 0x00, 0x33, 0x22, 0x11, 0x00};

// Height -16, weight 400, not italic, out precision p, family 0x20, "Arial".
Bytes FontBytes(std::uint8_t precision) {
  // Eighteen bytes, words low byte first, stand before the face name: 0xFFF0 is -16 and 0x0190 is
  // 400. The name then fills 32 bytes, with zeros behind it.
  Bytes b = {0xF0, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x01,
             0x00, 0x00, 0x00, 0x00, precision, 0x00, 0x00, 0x20};
  Bytes face(32, 0);
  std::memcpy(face.data(), "Arial", 5);
  return cat(b, face);
}
// Text origin (10, 21).
const Bytes kOrigin = {0x0A, 0x00, 0x15, 0x00};

// Class number 0x4010, low byte first, then version byte, base part, text, font and origin in
// braces. The text part differs by medium: the stream carries its length twice, the file once.
Bytes StreamForm(const Bytes& text, std::uint8_t precision) {
  return cat(cat(cat({':', 0x10, 0x40, '{', 0x01}, kBaseStream), cat(text, cat(FontBytes(precision), kOrigin))),
             {'}'});
}
Bytes FileForm(const Bytes& text, std::uint8_t precision) {
  return cat(cat({0x10, 0x40, 0x01}, kBaseFile), cat(text, cat(FontBytes(precision), kOrigin)));
}
const Bytes kStreamText = {0x02, 0x00, 0x02, 0x00, 'a', 'b'};
const Bytes kFileText = {0x02, 0x00, 'a', 'b'};

LOGFONT Arial(int height = -16, BYTE italic = 0) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = 400;
  lf.lfItalic = italic;
  lf.lfPitchAndFamily = 0x20;
  std::strcpy(lf.lfFaceName, "Arial");
  return lf;
}

class TextNoteTest : public AnnotTest {
 protected:
  // Page and metrics come first, so that the characters are typed into a note whose font is
  // measured. Each goes in at its own offset, found from the length still to come: for "ab", 2 - 2
  // = 0 and then 2 - 1 = 1.
  std::unique_ptr<CCTEXTANNOTATION> Note(const char* text, POINT origin = {10, 10}, LOGFONT lf = Arial()) {
    auto n = std::make_unique<CCTEXTANNOTATION>("", origin, 0, &lf, 0, 1, 0, 0, RGB(0, 0, 0));
    n->SetPage(FakePage());
    n->UpdateFontMetrics();
    for (const char* p = text; *p != '\0'; ++p) n->InsertChar(static_cast<int>(std::strlen(text) - std::strlen(p)), *p);
    n->InvalidateCache();
    return n;
  }
  // Width of text in the note's font, as the GDI measures it with its tabs.
  int Width(const CCTEXTANNOTATION& n, const std::string& text) {
    HDC dc = GetDC(hwnd);
    const LOGFONT lf = n.GetFont();
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    const int stop = n.GetTabWidth();
    const int w = LOWORD(GetTabbedTextExtent(dc, text.data(), static_cast<int>(text.size()), 1, &stop));
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(hwnd, dc);
    return w;
  }
};

// ---------------------------------------------------------------- stored forms

TEST(TextNoteForms, GoldenFormsOnBothMediaAndTheOlderLayout) {
  // The note read here is a temporary that lives until the whole call has returned, so the bare
  // pointer stays valid that long.
  const auto [s, f] = goldenOnBothMedia<CCTEXTANNOTATION>(
      as<CCTEXTANNOTATION>(fromStream(StreamForm(kStreamText, 0))).get(), StreamForm(kStreamText, 0),
      FileForm(kFileText, 0));
  ASSERT_TRUE(s && f);
  EXPECT_EQ(f->isA(), 0x4010);
  EXPECT_EQ(f->GetText(), "ab");
  EXPECT_EQ(f->GetTextOrigin(), (POINT{10, 21}));
  EXPECT_EQ(f->GetPaintedBounds(), (RECT{10, 20, 30, 40}));
  EXPECT_EQ(f->GetTextMetrics().tmHeight, 0) << "measured only when first shown";
  EXPECT_STREQ(f->GetFont().lfFaceName, "Arial");

  ManualClock loading(77);
  FileVersionScope older(kOmFileVersionOld);
  Bytes base(kBaseFile.begin(), kBaseFile.end());
  base.erase(base.begin() + 5, base.begin() + 11);  // no creation time
  // The older layout has the version byte between the base part and the text, where the present
  // one puts it before the base part.
  const Bytes olderForm = cat(cat({0x10, 0x40}, base), cat({0x01}, cat(kFileText, cat(FontBytes(0), kOrigin))));
  auto old = as<CCTEXTANNOTATION>(fromFile(olderForm));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->GetText(), "ab");
  EXPECT_EQ(old->GetCreationTime()->seconds(), 77u);
  EXPECT_EQ(*old->GetBounds(), (RECT{10, 20, 30, 40}));
  Bytes again = FileForm(kFileText, 0);
  // Offset 3 passes the class number and version byte, and 7 more lead to the time in the base
  // part; 0x4d is 77.
  std::copy_n(Bytes{0x4d, 0, 0, 0}.begin(), 4, again.begin() + 3 + 7);  // the time of loading
  EXPECT_EQ(fileBytes(old.get()), cat(kFileMagic, again)) << "saved with the version byte first";
}

TEST(TextNoteForms, BadReadsRaiseTheMediumsCause) {
  const Bytes stream = StreamForm(kStreamText, 0);
  const Bytes file = FileForm(kFileText, 0);
  EXPECT_EQ(fileCause([&] { fromFile(Bytes(file.begin(), file.end() - 1)); }), CFileException::endOfFile);
  // The last 4 bytes are the origin, so cutting 20 also takes 16 of the 32 bytes of the face name.
  EXPECT_EQ(fileCause([&] { fromFile(Bytes(file.begin(), file.end() - 20)); }), CFileException::endOfFile)
      << "inside the face name";
  EXPECT_EQ(fileCause([&] { fromStream(cat(Bytes(stream.begin(), stream.end() - 3), {'}'})); }),
            CFileException::generic);
}

TEST(TextNoteForms, TextsBeyondSixteenBitIndexesAreRefused) {
  const auto textOf = [](std::size_t n) {
    Bytes b = {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
    return cat(b, Bytes(n, 'x'));
  };
  // 32767 is the largest signed 16-bit index. A length of 32768, 0x8000, is refused although all
  // the characters are there, with the cause that the medium also gives for short data.
  auto atLimit = as<CCTEXTANNOTATION>(fromFile(FileForm(textOf(32767), 0)));
  ASSERT_NE(atLimit, nullptr);
  EXPECT_GE(atLimit->GetText().size(), 32767u);
  EXPECT_EQ(fileCause([&] { fromFile(FileForm(textOf(32768), 0)); }), CFileException::endOfFile);
  const Bytes big = cat({0x00, 0x80, 0x00, 0x80}, Bytes(32768, 'x'));
  EXPECT_EQ(fileCause([&] { fromStream(StreamForm(big, 0)); }), CFileException::generic);
}

TEST(TextNoteForms, FaceNamesAreStoredWithZerosBehindTheName) {
  auto note = as<CCTEXTANNOTATION>(fromStream(StreamForm(kStreamText, 0)));
  ASSERT_NE(note, nullptr);
  LOGFONT lf = Arial();
  // Leftovers behind the terminating zero, as a caller's buffer may hold them, must not reach the
  // stored form.
  std::memset(lf.lfFaceName, 'Q', sizeof lf.lfFaceName);
  std::memcpy(lf.lfFaceName, "Arial", 6);
  note->SetFont(&lf);  // no window: not measured, the description stays as given
  EXPECT_EQ(streamBody(note.get()), StreamForm(kStreamText, 0));

  Bytes unterminated = FileForm(kFileText, 0);
  // Three bytes of class number and version, then base part and text, then the 18 font bytes
  // before the name. With all 32 name bytes set there is no zero, so reading keeps 31 characters
  // and ends the name itself.
  const std::size_t face = 3 + kBaseFile.size() + kFileText.size() + 18;
  std::fill_n(unterminated.begin() + static_cast<std::ptrdiff_t>(face), 32, 'Z');
  auto read = as<CCTEXTANNOTATION>(fromFile(unterminated));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::string(read->GetFont().lfFaceName), std::string(31, 'Z'));
}

TEST_F(TextNoteTest, MeasuringStoresTheTrueTypeOnlyPrecision) {
  auto note = as<CCTEXTANNOTATION>(fromStream(StreamForm(kStreamText, 0)));
  ASSERT_NE(note, nullptr);
  note->SetPage(FakePage());
  EXPECT_EQ(streamBody(note.get()), StreamForm(kStreamText, 0));
  HDC dc = GetDC(hwnd);
  // Giving the note a page changes nothing yet; this first Draw measures the font and turns the
  // out precision into 7, OUT_TT_ONLY_PRECIS, which is stored from then on.
  EXPECT_EQ(note->Draw(dc, nullptr), 0);
  ReleaseDC(hwnd, dc);
  EXPECT_GT(note->GetTextMetrics().tmHeight, 0);
  EXPECT_EQ(streamBody(note.get()), StreamForm(kStreamText, 7));
}

// ---------------------------------------------------------------- line model and edits

TEST_F(TextNoteTest, LineModel) {
  // The breaks are at 2, 3 and 5. GetLine moves pos past the line and its break, keeps the break
  // in the result when given TRUE, and sets pos to -1 when no text is left. Lines count from 1,
  // and index 6, the end of the text, is still valid.
  auto n = Note("ab\r\rc\r");
  int pos = 0;
  EXPECT_EQ(n->GetLine(&pos, TRUE), "ab\r");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(n->GetLine(&pos, FALSE), "");
  EXPECT_EQ(n->GetLine(&pos, FALSE), "c");
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(n->GetLine(&pos, FALSE), "") << "no empty last line";
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(n->CountLineBreaks(), 3);
  EXPECT_EQ(n->LineNumberOfIndex(0), 1);
  EXPECT_EQ(n->LineNumberOfIndex(2), 1) << "a break belongs to the line it ends";
  EXPECT_EQ(n->LineNumberOfIndex(3), 2);
  EXPECT_EQ(n->LineNumberOfIndex(6), 4);
  EXPECT_EQ(n->LineNumberOfIndex(7), -1);
}

TEST_F(TextNoteTest, EditCodesAnswerAsTheirPrimitives) {
  struct Case {
    const char* text;
    std::uint8_t code;
    int operands;  // 0 none, 1 one word, 2 two words, 3 a point
    std::uint16_t w1, w2;
    int result;
    const char* after;
  };
  // At the end of the text, replacing (8) and deleting (9) answer 0 and change nothing, whereas
  // ReplaceChar and DeleteChar called directly answer -1. An insertion (5) may stand at the end, 2
  // for "ab", but not at 3. Codes 12 to 14 are refused.
  const Case cases[] = {
      {"ab", 5, 2, 2, 'c', 0, "abc"},    {"ab", 5, 2, 3, 'c', -1, "ab"},   {"ab", 5, 2, 0, 'c', 0, "cab"},
      {"ab", 7, 1, 'c', 0, 0, "abc"},    {"ab", 8, 2, 1, 'x', 0, "ax"},    {"ab", 8, 2, 2, 'x', 0, "ab"},
      {"ab", 9, 1, 0, 0, 0, "b"},        {"ab", 9, 1, 2, 0, 0, "ab"},      {"ab", 10, 0, 0, 0, 0, "a"},
      {"", 10, 0, 0, 0, 0, ""},          {"ab", 11, 0, 0, 0, 0, ""},       {"ab", 12, 0, 0, 0, -1, "ab"},
      {"ab", 13, 0, 0, 0, -1, "ab"},     {"ab", 14, 0, 0, 0, -1, "ab"},    {"ab", 3, 3, 50, 60, 0, "ab"},
      {"ab", 5, 2, 0xFFFF, 'c', -1, "ab"},
  };
  for (const Case& c : cases) {
    auto n = Note(c.text);
    CCEDITCOMMAND cmd;
    const std::uint32_t point = c.w1 | (static_cast<std::uint32_t>(c.w2) << 16);
    if (c.operands == 0) cmd.SetCommand(c.code);
    if (c.operands == 1) cmd.SetCommand(c.code, c.w1);
    if (c.operands == 2) cmd.SetCommand(c.code, c.w1, c.w2);
    if (c.operands == 3) cmd.SetCommand(c.code, &point);
    EXPECT_EQ(n->ApplyEditCommand(&cmd), c.result) << "code " << int(c.code) << " on " << c.text;
    EXPECT_EQ(n->GetText(), c.after) << "code " << int(c.code) << " on " << c.text;
  }
}

TEST_F(TextNoteTest, PrimitivesAtTheTextsEndAndTheLengthLimit) {
  auto n = Note("ab");
  EXPECT_EQ(n->ReplaceChar(2, 'x'), -1);
  EXPECT_EQ(n->DeleteChar(2), -1);
  EXPECT_EQ(n->InsertChar(3, 'x'), -1);
  EXPECT_EQ(n->InsertChar(-1, 'x'), -1);
  EXPECT_EQ(n->InsertChar(2, 'x'), 0);
  EXPECT_EQ(n->GetText(), "abx");

  // One character below the limit, so that one insertion succeeds and the next two attempts are
  // refused, each with a beep of 0x30, MB_ICONEXCLAMATION.
  const std::size_t count = CCTEXTANNOTATION::kMaxText - 1;
  const Bytes text = cat({static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)}, Bytes(count, 'x'));
  auto full = as<CCTEXTANNOTATION>(fromFile(FileForm(text, 0)));
  ASSERT_NE(full, nullptr);
  full->SetPage(FakePage());
  user::ClearBeepLog();
  EXPECT_EQ(full->InsertChar(0, 'y'), 0) << "the 32767th character";
  EXPECT_TRUE(user::BeepLog().empty());
  EXPECT_EQ(full->InsertChar(0, 'z'), -1);
  EXPECT_EQ(full->AppendChar('z'), -1);
  EXPECT_GE(full->GetText().size(), 32767u);
  EXPECT_EQ(full->GetText().front(), 'y');
  ASSERT_EQ(user::BeepLog().size(), 2u);
  EXPECT_EQ(user::BeepLog()[0], 0x30u);
}

// A command as the other participant receives it: through a value stream.
std::unique_ptr<CCEDITCOMMAND> Carried(const CCEDITCOMMAND& cmd) { return as<CCEDITCOMMAND>(fromStream(streamBody(&cmd))); }

TEST_F(TextNoteTest, TwoParticipantsTypeIntoTheirCopies) {
  auto local = Note("");
  auto remote = as<CCTEXTANNOTATION>(fromStream(streamBody(local.get())));
  ASSERT_NE(remote, nullptr);
  remote->SetPage(FakePage());
  // Applies the command here and, after a trip through bytes, to the other copy. A failed ASSERT
  // leaves only this lambda, not the test.
  const auto both = [&](const CCEDITCOMMAND& cmd) {
    const int mine = local->ApplyEditCommand(&cmd);
    auto carried = Carried(cmd);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(remote->ApplyEditCommand(carried.get()), mine);
  };
  // The page window's typing: code 5 at the caret, then the caret moves right.
  const auto type = [&](char ch) {
    CCEDITCOMMAND cmd;
    cmd.SetCommand(5, static_cast<std::uint16_t>(local->GetCaretIndex()), static_cast<std::uint16_t>(ch));
    both(cmd);
    // Only the local caret moves; the remote copy learns the position from the index in the
    // command.
    local->MoveCaretRight();
  };
  for (char ch : std::string("Hello\tworld\rsecond line")) type(ch);
  local->MoveCaretLeft();  // Backspace: left, then delete at the caret
  CCEDITCOMMAND del;
  del.SetCommand(9, static_cast<std::uint16_t>(local->GetCaretIndex()));
  both(del);
  local->SetCaret(0);
  CCEDITCOMMAND delFirst;  // Delete at the start
  // A plain 0 would fit the pointer overload as well and make the call ambiguous.
  delFirst.SetCommand(9, std::uint16_t{0});
  both(delFirst);
  const std::uint32_t to = 40 | (50u << 16);
  CCEDITCOMMAND move;
  move.SetCommand(3, &to);
  both(move);
  const std::uint32_t first = 40 | (50u << 16), last = 100 | (60u << 16);
  CCEDITCOMMAND resize;
  resize.SetCommand(24, &first, &last);
  both(resize);

  EXPECT_EQ(local->GetText(), remote->GetText());
  EXPECT_EQ(local->GetText().rfind("ello", 0), 0u);
  EXPECT_EQ(local->GetTextOrigin(), remote->GetTextOrigin());
  EXPECT_EQ(*local->GetBounds(), *remote->GetBounds());
  EXPECT_EQ(local->GetBounds()->left, 40);
}

TEST_F(TextNoteTest, PeerMovesStayOnTheSixteenBitPage) {
  auto n = Note("abc");
  // The target is (32760, -32768). Only 7 units remain to the right, less than the note's width,
  // so the note must be held back for its right edge to stay within 32767.
  const std::uint32_t far = 32760 | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(-32768)) << 16);
  CCEDITCOMMAND move;
  move.SetCommand(3, &far);
  EXPECT_EQ(n->ApplyEditCommand(&move), 0);
  EXPECT_LE(n->GetBounds()->right, 32767);
  EXPECT_GE(n->GetBounds()->top, -32768);
  EXPECT_GE(n->GetTextOrigin().y, -32768);
  EXPECT_EQ(n->GetBounds()->right - n->GetBounds()->left > 0, true);
}

// ---------------------------------------------------------------- clipboard

TEST_F(TextNoteTest, TextOnTheClipboard) {
  struct Case {
    const char* text;
    DWORD size;
    const char* block;
  };
  // The size is the text length plus the breaks plus 3, for a closing break and a zero. "a\r" gets
  // 2 + 1 + 3 = 6, although its own break already closes it and the string takes only 4; the empty
  // text gets 3, with a zero first.
  const Case cases[] = {{"", 3, ""}, {"abc", 6, "abc\r\n"}, {"a\rb", 7, "a\r\nb\r\n"}, {"a\r", 6, "a\r\n"}};
  for (const Case& c : cases) {
    auto n = Note(c.text);
    EXPECT_NE(n->RenderClipboardFormat(nullptr, 1), nullptr);
    EXPECT_EQ(n->RenderClipboardFormat(nullptr, 2), nullptr);
    DWORD cb = 0;
    HGLOBAL h = n->RenderClipboardFormat(&cb, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cb, c.size) << c.text;
    const char* p = static_cast<const char*>(GlobalLock(h));
    EXPECT_EQ(std::string(p), c.block);
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

// ---------------------------------------------------------------- caret and words

TEST_F(TextNoteTest, CaretMovesAndWords) {
  enum Move { kLeft, kRight, kUp, kDown, kWordLeft, kWordRight };
  struct Case {
    const char* text;
    int from;
    Move move;
    BOOL result;
    int to;
  };
  // A move that has nowhere to go answers FALSE and leaves the caret. Up and down keep the column
  // here, 4 to 1 and back. Word moves stop at a word's start or the end of the text, so from 0 in
  // "ab c" the caret passes the space to 3; 0xA0, the no-break space, does not end a word.
  const Case cases[] = {
      {"ab", 0, kLeft, FALSE, 0},       {"ab", 2, kRight, FALSE, 2},     {"ab\rcd", 3, kLeft, TRUE, 2},
      {"ab\rcd", 2, kRight, TRUE, 3},   {"ab\rcd", 1, kUp, FALSE, 1},    {"ab\rcd", 4, kDown, FALSE, 4},
      {"ab\rcd", 4, kUp, TRUE, 1},      {"ab\rcd", 1, kDown, TRUE, 4},   {"ab c", 0, kWordRight, TRUE, 3},
      {"ab  ", 0, kWordRight, TRUE, 4}, {"abc", 0, kWordRight, TRUE, 3}, {"ab cd", 5, kWordLeft, TRUE, 3},
      {"ab cd", 3, kWordLeft, TRUE, 0}, {"ab\rcd", 4, kWordLeft, TRUE, 3}, {"a\xA0" "b c", 0, kWordRight, TRUE, 4},
  };
  for (const Case& c : cases) {
    auto n = Note(c.text);
    ASSERT_TRUE(n->SetCaret(c.from) || c.from == 0);
    BOOL r = FALSE;
    switch (c.move) {
      case kLeft: r = n->MoveCaretLeft(); break;
      case kRight: r = n->MoveCaretRight(); break;
      case kUp: r = n->MoveLineUp(); break;
      case kDown: r = n->MoveLineDown(); break;
      case kWordLeft: r = n->MoveWordLeft(); break;
      case kWordRight: r = n->MoveWordRight(); break;
    }
    EXPECT_EQ(r, c.result) << c.text << " from " << c.from << " move " << c.move;
    EXPECT_EQ(n->GetCaretIndex(), c.to) << c.text << " from " << c.from << " move " << c.move;
  }
  const int h = Note("x")->GetTextMetrics().tmHeight;
  auto n = Note("ab\rcd");
  n->SetCaret(2);
  n->MoveCaretRight();
  EXPECT_EQ(n->GetCaretOffset(), (POINT{0, h})) << "right over a break: x 0 of the next line";
  n->MoveCaretLeft();
  EXPECT_EQ(n->GetCaretOffset(), (POINT{Width(*n, "ab"), 0})) << "left over it: the previous line's end";
  auto empty = Note("ab\r\rc");
  empty->SetCaret(4);
  empty->MoveCaretLeft();
  EXPECT_EQ(empty->GetCaretOffset(), (POINT{0, h})) << "an empty previous line";
}

TEST_F(TextNoteTest, CharFromXAndClicks) {
  auto n = Note("abcd\refgh");
  const int ab = Width(*n, "ab"), abc = Width(*n, "abc");
  EXPECT_EQ(n->CharFromX(0, 0), 0);
  EXPECT_EQ(n->CharFromX(0, -5), 0);
  EXPECT_EQ(n->CharFromX(0, 1000), 4);
  // The result counts characters from the start of the line given first, not from the start of the
  // text; a position between two boundaries goes to the nearer one.
  EXPECT_EQ(n->CharFromX(0, ab), 2);
  EXPECT_EQ(n->CharFromX(0, ab + (abc - ab) / 2 - 1), 2) << "nearer to the boundary after b";
  EXPECT_EQ(n->CharFromX(0, abc - (abc - ab) / 2 + 1), 3);
  const int ef = Width(*n, "ef");
  EXPECT_EQ(n->CharFromX(5, ef), 2);
  const RECT b = *n->GetBounds();
  const int h = n->GetTextMetrics().tmHeight;
  // One unit below the first line's height lies in the second line, which starts at index 5; f
  // ends at 5 + 2 = 7.
  EXPECT_EQ(n->SetCaretFromPoint(POINT{b.left + ef, b.top + h + 1}), 0);
  EXPECT_EQ(n->GetCaretIndex(), 7) << "second line, after f";
  EXPECT_EQ(n->SetCaretFromPoint(POINT{b.left - 5, b.top}), -1);
  EXPECT_EQ(n->GetCaretIndex(), 7);
}

TEST_F(TextNoteTest, WordWrap) {
  auto probe = Note("x");
  const auto wrapped = [&](const char* text, int width) {
    auto n = Note(text);
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONT lf = n->GetFont();
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    n->WrapText(dc, width);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return n->GetText();
  };
  const int two = Width(*probe, "aaa bbb");
  // Wrapping lays the text out anew: the break goes in front of the first piece that does not fit,
  // even if that is a space. A single old break becomes a space, two in a row stay, and the width
  // is never taken below that of the widest word.
  EXPECT_EQ(wrapped("aaa bbb ccc", two), "aaa bbb\r ccc") << "the space before the third word";
  EXPECT_EQ(wrapped("aaa bbb ccc", Width(*probe, "aaa bbb ")), "aaa bbb \rccc") << "the space still fits";
  EXPECT_EQ(wrapped("a\rb", 1000), "a b");
  EXPECT_EQ(wrapped("ab\r\rcd", 1000), "ab\r\rcd");
  EXPECT_EQ(wrapped("a\tb", 1000), "a b") << "the tab dropped";
  EXPECT_EQ(wrapped("wwwww ii", 1), "wwwww\r ii") << "the widest word's width";
}

// Wrapped to a width below the widest word, "ab ab ... ab" puts each word and
// each space on a line of its own: n words wrap to 5n - 3 characters. 6554
// words fill the limit exactly; one more word would not fit and must keep the
// whole text, at the sender (the frame) and at a colleague (code 24) alike.
TEST_F(TextNoteTest, AResizeWhoseWrapWouldPassTheLimitKeepsTheText) {
  const auto words = [](int n, const char* sep) {
    std::string s = "ab";
    for (int i = 1; i < n; ++i) s += std::string(sep) + "ab";
    return s;
  };
  struct Case {
    int words;
    bool wraps;
  };
  for (const Case c : {Case{6554, true}, Case{6555, false}}) {
    const std::string text = words(c.words, " ");
    // A break on both sides of the space makes 3 + 2 = 5 characters for each further word: 2 + 5 *
    // 6553 = 32767.
    const std::string expected = c.wraps ? words(c.words, "\r \r") : text;
    ASSERT_LE(expected.size(), static_cast<std::size_t>(CCTEXTANNOTATION::kMaxText));
    const LOGFONT lf = Arial();
    auto local = std::make_unique<CCTEXTANNOTATION>(text.c_str(), POINT{10, 10}, 0, &lf, 0, 1, 0, 0, RGB(0, 0, 0));
    local->SetPage(FakePage());
    local->UpdateFontMetrics();
    auto remote = as<CCTEXTANNOTATION>(fromStream(streamBody(local.get())));
    ASSERT_NE(remote, nullptr);
    remote->SetPage(FakePage());
    remote->UpdateFontMetrics();

    local->SetBounds(POINT{10, 10}, POINT{12, 12});
    const std::uint32_t first = 10 | (10u << 16), last = 12 | (12u << 16);
    CCEDITCOMMAND resize;
    resize.SetCommand(24, &first, &last);
    auto carried = Carried(resize);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(remote->ApplyEditCommand(carried.get()), 0);

    // Compared inside EXPECT_TRUE, as a failing EXPECT_EQ would print texts of up to 32767
    // characters.
    EXPECT_TRUE(local->GetText() == expected) << c.words << " words: " << local->GetText().size() << " characters";
    EXPECT_TRUE(remote->GetText() == local->GetText()) << c.words << " words";
    EXPECT_EQ(*remote->GetBounds(), *local->GetBounds());
    EXPECT_LE(local->GetCaretIndex(), static_cast<int>(expected.size()));
  }
}

TEST_F(TextNoteTest, ItalicCaretFollowsTheSlope) {
  auto upright = Note("a");
  EXPECT_EQ(upright->GetCaretBitmap(), nullptr);
  auto n = Note("a", {10, 10}, Arial(-40, 1));
  ASSERT_NE(n->GetCaretBitmap(), nullptr);
  OUTLINETEXTMETRIC otm;
  ASSERT_TRUE(n->GetOutlineMetrics(&otm));
  ASSERT_NE(otm.otmsCharSlopeRise, 0);
  const int h = n->GetTextMetrics().tmHeight;
  BITMAP bm;
  ASSERT_NE(GetObject(*n->GetCaretBitmap(), sizeof bm, &bm), 0);
  // The caret leans with the letters: over the line height h it moves h * run / rise sideways, and
  // the bitmap is 1 wider than that. A height of 45 with a slope of 1 in 5 would give 9 + 1 = 10.
  // Upright notes have no bitmap.
  EXPECT_EQ(bm.bmWidth, h * otm.otmsCharSlopeRun / otm.otmsCharSlopeRise + 1);
  EXPECT_EQ(bm.bmHeight, h);
}

// The page window's repaint of a rectangle into the off-screen DC: white,
// then the note, clipped to the rectangle.
class RepaintingOm : public annottest::FakeOm {
 public:
  // Records each request, then does the window's painting. The clip keeps the note from drawing
  // outside the rectangle, so an area chosen too small shows up as a difference in the pixels;
  // SaveDC and RestoreDC take the clip off again.
  void DrawPageRect(HWND, const RECT* prc, BOOL, HDC hdc) override {
    repainted.push_back(*prc);
    if (hdc == nullptr || note == nullptr) return;
    const int saved = SaveDC(hdc);
    IntersectClipRect(hdc, prc->left, prc->top, prc->right, prc->bottom);
    PatBlt(hdc, prc->left, prc->top, prc->right - prc->left, prc->bottom - prc->top, WHITENESS);
    note->Draw(hdc, prc);
    RestoreDC(hdc, saved);
  }
  CCTEXTANNOTATION* note = nullptr;
};

// An off-screen page of the test window's size.
struct Offscreen {
  Offscreen() : dc(CreateCompatibleDC(nullptr)), bitmap(CreateCompatibleBitmap(screen(), 160, 120)) {
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 160, 120, WHITENESS);
  }
  ~Offscreen() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  static HDC screen() {
    static HDC s = GetDC(nullptr);
    return s;
  }
  std::vector<COLORREF> pixels() const {
    std::vector<COLORREF> px;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) px.push_back(GetPixel(dc, x, y));
    return px;
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old = nullptr;
};

TEST_F(TextNoteTest, RedrawRepaintsOnlyWhatChangedAndMatchesAFullRepaint) {
  RepaintingOm rom;
  rom.pageWindow = hwnd;
  // rom and the notes are local to this test: the pointer to the note is set anew for each case,
  // and the fixture's om must be put back at the end.
  OmSetServices(&rom);
  struct Case {
    const char* name;
    void (*edit)(CCTEXTANNOTATION&);
    std::size_t areas;  // SIZE_MAX: any
  };
  // The last number counts the rectangles asked for. Typing at the end needs none, a move or a
  // resize two, and the other edits one. Index 2 is the break, so deleting it joins the lines.
  const Case cases[] = {
      {"typed at the end", [](CCTEXTANNOTATION& n) { n.InsertChar(5, 'x'); }, 0},
      {"a line break", [](CCTEXTANNOTATION& n) { n.InsertChar(1, '\r'); }, 1},
      {"a replacement on line 2", [](CCTEXTANNOTATION& n) { n.ReplaceChar(4, 'W'); }, 1},
      {"a deletion on line 1", [](CCTEXTANNOTATION& n) { n.DeleteChar(0); }, 1},
      {"a joined line", [](CCTEXTANNOTATION& n) { n.DeleteChar(2); }, 1},
      {"a move", [](CCTEXTANNOTATION& n) { n.MoveTo(POINT{30, 40}); }, 2},
      {"a resize", [](CCTEXTANNOTATION& n) { n.SetBounds(POINT{12, 12}, POINT{20, 20}); }, 2},
  };
  for (const Case& c : cases) {
    auto n = Note("ab\rcd");
    rom.note = n.get();
    Offscreen page;
    HDC dc = GetDC(hwnd);
    ASSERT_EQ(n->Draw(page.dc, nullptr), 0);
    n->InvalidateCache();
    c.edit(*n);
    rom.repainted.clear();
    // page holds the note as it was before the edit and is only touched up by Redraw, while full
    // is drawn from nothing. Equal pixels show that no change was missed and no old mark left.
    EXPECT_EQ(n->Redraw(dc, page.dc, FALSE, nullptr), 0) << c.name;
    EXPECT_EQ(rom.repainted.size(), c.areas) << c.name;
    Offscreen full;
    ASSERT_EQ(n->Draw(full.dc, nullptr), 0);
    EXPECT_TRUE(page.pixels() == full.pixels()) << c.name;
    ReleaseDC(hwnd, dc);
  }
  const int h = Note("x")->GetTextMetrics().tmHeight;
  auto n = Note("ab\rcd");
  rom.note = n.get();
  Offscreen page;
  // The break goes between c and d, so the first line stays and the area starts one line height
  // down.
  n->InsertChar(4, '\r');
  rom.repainted.clear();
  HDC dc = GetDC(hwnd);
  n->Redraw(dc, page.dc, FALSE, nullptr);
  ReleaseDC(hwnd, dc);
  ASSERT_EQ(rom.repainted.size(), 1u);
  EXPECT_EQ(rom.repainted[0].top, n->GetBounds()->top + h) << "from the broken line down";
  OmSetServices(&om);
}

}  // namespace
