/*
 * Holds a note as one string with '\r' between its lines, and keeps font metrics, bounds, caret
 * and change records in step with it. An edit comes from ApplyEditCommand or a direct call, is
 * recorded against the old text, alters m_text and then has RecalcBounds measure the result. The
 * change records and m_painted collect what a repaint must cover; InvalidateCache and a restore
 * reset both. Measuring a font needs a window, so a tmHeight of 0 stands for "not measured yet".
 * The save and restore templates share one field order for streams and files.
 */
#include "notebook/model/textann.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "notebook/base/memmgr.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/omservices.h"
#include "notebook/model/textann_impl.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxscope.h"
#include "platform/gdi/text.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace {

constexpr UINT kCfText = 1;
// The memory manager's flags for a clipboard block: everything but MM_THROW.
constexpr UINT kClipboardMmFlags = 0xFFF7;
constexpr UINT kBeepExclamation = 0x30;
constexpr UINT kCalcFormat = DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS;

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

// Byte blocks of the two media.
void PutBlock(RWvostream& s, const char* p, std::size_t n) { s.putBytes(p, n); }
void PutBlock(RWFile& f, const char* p, std::size_t n) {
  if (!f.Error()) f.Write(p, n);
}
void GetBlock(RWvistream& s, char* p, std::size_t n) { s.getBytes(p, n); }
// A file already in error is not read, so p keeps its old bytes. A failed read throws here, before
// the caller can use a half-filled block.
void GetBlock(RWFile& f, char* p, std::size_t n) {
  if (!f.Error() && !f.Read(p, n)) AfxThrowFileException(CFileException::endOfFile);
}

}  // namespace

// ---------------------------------------------------------------- construction

CCTEXTANNOTATION::CCTEXTANNOTATION() = default;

// Selection, pending changes, outline data and caret bitmap are not taken over. The font goes
// through SetFont so that metrics and caret bitmap are built for this object; without a window the
// copied tab width stays.
CCTEXTANNOTATION::CCTEXTANNOTATION(const CCTEXTANNOTATION& other)
    : CCANNOTATION(other),
      m_textVersion(other.m_textVersion),
      m_text(other.m_text),
      m_caret(other.m_caret),
      m_origin(other.m_origin),
      m_caretOffset(other.m_caretOffset),
      m_tabWidth(other.m_tabWidth),
      m_transient(other.m_transient),
      m_painted(other.m_painted) {
  SetFont(&other.m_font);
}

CCTEXTANNOTATION::CCTEXTANNOTATION(LPCSTR pszText, POINT ptOrigin, DWORD, const LOGFONT* pFont, DWORD,
                                   WORD nOwner, WORD w1, WORD w2, COLORREF cr)
    : CCANNOTATION(ptOrigin, nOwner, w1, w2, cr), m_origin(ptOrigin), m_painted(*GetBounds()) {
  // Longer text is cut to kMaxText characters so that every index, the end included, fits the
  // 16-bit caret. A null pointer leaves the text empty.
  if (pszText != nullptr) m_text.assign(pszText, std::min<std::size_t>(std::strlen(pszText), kMaxText));
  RecalcBounds(TRUE);
  if (pFont != nullptr) SetFont(pFont);
  m_caretOffset = POINT{};
}

CCTEXTANNOTATION::~CCTEXTANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCTEXTANNOTATION)
RW_DEFINE_GUTS(CCTEXTANNOTATION)

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCTEXTANNOTATION::saveFields(Medium& m) const {
  // The order of the calls is the stored format, and restoreFields must read the same sequence.
  // The version goes ahead of the annotation's part, which is the newer layout.
  m.put(m_textVersion);
  CCANNOTATION::saveGuts(m);
  m.put(RWCString(m_text));
  // The font's five numbers are stored in 16 bits each; negative values such as a height of -13
  // survive because they are read back as signed.
  m.put(S16(m_font.lfHeight)).put(S16(m_font.lfWidth)).put(S16(m_font.lfEscapement));
  m.put(S16(m_font.lfOrientation)).put(S16(m_font.lfWeight));
  m.put(m_font.lfItalic).put(m_font.lfUnderline).put(m_font.lfStrikeOut).put(m_font.lfCharSet);
  m.put(m_font.lfOutPrecision).put(m_font.lfClipPrecision).put(m_font.lfQuality).put(m_font.lfPitchAndFamily);
  // The name and zeros behind it: whatever else the array held stays here.
  char face[LF_FACESIZE] = {};
  // At most 31 characters are copied, so the last of the 32 bytes is zero even when the array
  // holds no terminator.
  std::memcpy(face, m_font.lfFaceName, strnlen(m_font.lfFaceName, LF_FACESIZE - 1));
  PutBlock(m, face, sizeof face);
  m.put(S16(m_origin.x)).put(S16(m_origin.y));
  GutsSaved(m);
}

template <class Medium>
void CCTEXTANNOTATION::restoreFields(Medium& m) {
  // Meeting files of the older layout put the version behind the annotation's part.
  const bool older = !GutsNewLayout(m);
  // The two tests on older exclude each other, so the version byte is read exactly once, on one
  // side or the other of the annotation's part.
  if (!older) {
    m.get(m_textVersion);
    GutsRestored(m);
  }
  CCANNOTATION::restoreGuts(m);
  if (older) m.get(m_textVersion);
  RWCString text;
  m.get(text);
  GutsRestored(m);
  // More characters than a 16-bit index reaches: a bad read.
  if (text.length() > static_cast<std::size_t>(kMaxText)) AfxThrowFileException(GutsReadCause(m));
  m_text = text.str();
  std::int16_t h = 0, w = 0, esc = 0, orient = 0, weight = 0;
  m.get(h).get(w).get(esc).get(orient).get(weight);
  // The description is collected in a local and assigned whole, so an exception during the font's
  // reads leaves m_font as it was.
  LOGFONT lf;
  lf.lfHeight = h;
  lf.lfWidth = w;
  lf.lfEscapement = esc;
  lf.lfOrientation = orient;
  lf.lfWeight = weight;
  m.get(lf.lfItalic).get(lf.lfUnderline).get(lf.lfStrikeOut).get(lf.lfCharSet);
  m.get(lf.lfOutPrecision).get(lf.lfClipPrecision).get(lf.lfQuality).get(lf.lfPitchAndFamily);
  GutsRestored(m);
  GetBlock(m, lf.lfFaceName, sizeof lf.lfFaceName);
  GutsRestored(m);
  // The stored block may have no zero byte; this one must be set before strlen runs over the
  // array. The bytes behind the name are then cleared: "Arial" keeps 5 and clears 27.
  lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  const std::size_t nameLength = std::strlen(lf.lfFaceName);
  std::memset(lf.lfFaceName + nameLength, 0, LF_FACESIZE - nameLength);
  // Assigned without SetFont, so a restore measures nothing. MeasureIfNeeded does it later if
  // tmHeight is still 0.
  m_font = lf;
  std::int16_t x = 0, y = 0;
  m.get(x).get(y);
  GutsRestored(m);
  m_origin = POINT{x, y};
  // The caret is not among the fields read here, so the present one is fitted to the new text:
  // caret 10 on a text of 4 characters becomes 4. Selection and change records point into the old
  // text and are dropped.
  m_caret = static_cast<std::int16_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(m_caret, 0)), m_text.size()));
  ClearSelection();
  m_changes.clear();
  m_painted = *GetBounds();
}

// ---------------------------------------------------------------- font

int CCTEXTANNOTATION::SetFont(const LOGFONT* pFont) {
  // Null keeps the description and only measures it again. The bounds are not recomputed here;
  // that is left to RecalcBounds.
  if (pFont != nullptr) m_font = *pFont;
  return UpdateFontMetrics();
}

bool CCTEXTANNOTATION::GetOutlineMetrics(OUTLINETEXTMETRIC* pOut) const {
  // m_outline is either empty or at least as large as the structure. Copying out of the byte
  // buffer avoids relying on its alignment.
  if (m_outline.size() < sizeof(OUTLINETEXTMETRIC)) return false;
  std::memcpy(pOut, m_outline.data(), sizeof(OUTLINETEXTMETRIC));
  return true;
}

int CCTEXTANNOTATION::UpdateFontMetrics() {
  const HWND hwnd = GetWindow();
  CClientDC dc(hwnd);
  // The window is tested as well as the DC, because GetDC on a null window yields a DC of the
  // whole screen. On this exit only m_tm is reset; outline data, tab width and caret bitmap keep
  // their values.
  if (hwnd == nullptr || dc.GetSafeHdc() == nullptr) {
    m_tm = TEXTMETRIC{};
    return -1;
  }
  // Only TrueType fonts; the description keeps (and stores) the request.
  m_font.lfOutPrecision = static_cast<BYTE>(m_font.lfOutPrecision | OUT_TT_ONLY_PRECIS);
  bool measured = false;
  {
    textann::NoteFontIn font(dc, m_font);
    measured = ::GetTextMetrics(dc, &m_tm) != FALSE;
    // With no buffer the call returns the size needed, or 0 when the font has no outline metrics.
    // Only the fixed structure is fetched afterwards: the strings that normally follow it are not
    // in m_outline, so its string offsets must not be followed.
    const UINT size = GetOutlineTextMetrics(dc, 0, nullptr);
    m_outline.clear();
    if (size != 0) {
      std::vector<unsigned char> buffer(std::max<std::size_t>(size, sizeof(OUTLINETEXTMETRIC)));
      OUTLINETEXTMETRIC otm;
      if (GetOutlineTextMetrics(dc, sizeof otm, &otm) != 0) {
        std::memcpy(buffer.data(), &otm, sizeof otm);
        m_outline = std::move(buffer);
        measured = true;
      }
    }
  }
  // A tab stop is eight average characters, held to 16 bits: an average of 7 gives 56, and one of
  // 5000 gives 32767 instead of wrapping negative.
  m_tabWidth = S16(std::clamp(m_tm.tmAveCharWidth * 8, 0, 32767));
  // Comes after the measuring because the slant is worked out from m_tm and m_outline.
  MakeCaretBitmap(dc);
  if (!measured) {
    m_tm = TEXTMETRIC{};
    return -1;
  }
  return 0;
}

// Only an italic font gets a bitmap, a white slanted line on black; otherwise the pointer stays
// null. The old bitmap goes first, so a failure on the way leaves none rather than one for the
// previous font.
void CCTEXTANNOTATION::MakeCaretBitmap(HDC hdcWindow) {
  m_caretBitmap.reset();
  if (hdcWindow == nullptr || m_font.lfItalic == 0) return;
  // 32-bit arithmetic: a large font's height times the run overflows 16 bits.
  std::int32_t slant = m_tm.tmHeight / 2;
  if (OUTLINETEXTMETRIC otm; GetOutlineMetrics(&otm)) {
    if (otm.otmsCharSlopeRise == 0) return;
    // Height 20 with rise 5 and run 1 gives a slant of 4 and a bitmap 5 wide. Without outline
    // metrics the slant is half the height, here 10.
    slant = static_cast<std::int32_t>(static_cast<std::int64_t>(m_tm.tmHeight) * otm.otmsCharSlopeRun /
                                      otm.otmsCharSlopeRise);
  }
  if (slant <= 0 || m_tm.tmHeight <= 0) return;
  auto bitmap = std::make_unique<CBitmap>();
  if (!bitmap->CreateCompatibleBitmap(hdcWindow, slant + 1, m_tm.tmHeight)) return;
  {
    // This scope takes the bitmap out of the memory DC before it is handed to the member; GDI lets
    // a bitmap be selected into only one DC at a time.
    CPen white;
    if (!white.CreatePen(PS_SOLID, 1, RGB(255, 255, 255))) return;
    CMemDC mem(hdcWindow);
    if (mem.GetSafeHdc() == nullptr) return;
    CSelectedObject selectedBitmap(mem, *bitmap);
    CSelectedObject selectedPen(mem, white);
    PatBlt(mem, 0, 0, slant + 1, m_tm.tmHeight, BLACKNESS);
    MoveToEx(mem, 0, m_tm.tmHeight, nullptr);
    LineTo(mem, slant, 0);
  }
  m_caretBitmap = std::move(bitmap);
}

int CCTEXTANNOTATION::MeasureIfNeeded() { return m_tm.tmHeight == 0 ? UpdateFontMetrics() : 0; }

// ---------------------------------------------------------------- line model

std::string CCTEXTANNOTATION::GetLine(int* pPos, BOOL bWithBreak) const {
  const int length = static_cast<int>(m_text.size());
  // The position, not the string, tells the end, since an empty line also returns an empty string.
  // Callers must test for -1 before using the result. From 0, "ab\rc" yields "ab" (position 3),
  // "c" (position 4), then -1; "ab\r" yields just one line.
  if (*pPos < 0 || *pPos >= length) {
    *pPos = -1;
    return {};
  }
  const std::size_t at = m_text.find(kLineBreak, static_cast<std::size_t>(*pPos));
  const std::size_t from = static_cast<std::size_t>(*pPos);
  if (at == std::string::npos) {
    *pPos = length;
    return m_text.substr(from);
  }
  *pPos = static_cast<int>(at) + 1;
  return m_text.substr(from, at - from + (bWithBreak ? 1 : 0));
}

int CCTEXTANNOTATION::CountLineBreaks() const {
  return static_cast<int>(std::count(m_text.begin(), m_text.end(), kLineBreak));
}

int CCTEXTANNOTATION::LineNumberOfIndex(int n) const {
  if (n == -1) n = m_caret;
  if (n < 0 || n > static_cast<int>(m_text.size())) return -1;
  return 1 + static_cast<int>(std::count(m_text.begin(), m_text.begin() + n, kLineBreak));
}

int CCTEXTANNOTATION::LineStartOf(int n) const {
  // In "ab\rc" indexes 3 and 4 give 3, and 0 to 2 give 0. Indexes outside the text are pulled to
  // its nearer end.
  n = std::clamp(n, 0, static_cast<int>(m_text.size()));
  while (n > 0 && m_text[static_cast<std::size_t>(n - 1)] != kLineBreak) --n;
  return n;
}

int CCTEXTANNOTATION::LineWidth(HDC hdc, const char* p, int n) const {
  if (n <= 0) return 0;
  const int stop = m_tabWidth;
  // A single stop repeats at its multiples across the line. The result packs the height into the
  // high word, which is dropped.
  return LOWORD(GetTabbedTextExtent(hdc, p, n, 1, &stop));
}

// ---------------------------------------------------------------- bounds

int CCTEXTANNOTATION::RecalcBounds(WORD bUpdatePage) {
  const RECT old = *GetBounds();
  RECT b = old;
  // An empty note shrinks to a zero-sized rectangle at its old top-left. It leaves here, before
  // m_painted or the page's extent is touched.
  if (m_text.empty()) {
    b.right = b.left;
    b.bottom = b.top;
    SetBoundsRect(b);
    return 1;
  }
  CMemDC mem(nullptr);
  textann::NoteFontIn font(mem, m_font);
  // The width of "i" is the least width, so a note made only of line breaks still has some. If
  // nothing can be measured it is 0, and the test at the loop's end keeps it 0.
  int maxWidth = LOWORD(GetTextExtent(mem, "i", 1));
  int minA = 0;
  int minC = 0;
  int pos = 0;
  while (pos != -1) {
    const std::string line = GetLine(&pos, FALSE);
    if (pos == -1) break;
    int width = std::min(m_tm.tmAveCharWidth, maxWidth);
    if (!line.empty()) {
      // A negative A or C width means the glyph reaches past its cell on the left or right, as
      // italics do. The largest overhang of all lines widens the rectangle.
      ABC first, last;
      if (GetCharABCWidths(mem, static_cast<unsigned char>(line.front()), static_cast<unsigned char>(line.front()), &first))
        minA = std::min(minA, first.abcA);
      if (GetCharABCWidths(mem, static_cast<unsigned char>(line.back()), static_cast<unsigned char>(line.back()), &last))
        minC = std::min(minC, last.abcC);
      width = LineWidth(mem, line.data(), static_cast<int>(line.size()));
    }
    if (maxWidth > 0) maxWidth = std::max(maxWidth, width);
  }
  b.top = b.bottom = m_origin.y;
  b.left = m_origin.x + minA;
  DrawText(mem, m_text.data(), static_cast<int>(m_text.size()), &b, kCalcFormat);
  b.right = m_origin.x - minC + maxWidth;
  // Past the 16-bit page: the last places that still fit.
  if (b.right < 0 || b.right > 32767) b.right = 32767 - m_tm.tmAveCharWidth;
  if (b.bottom < 0 || b.bottom > 32767) b.bottom = 32767 - m_tm.tmHeight;
  // Gives a note at the top of the page one line of height when DrawText has measured nothing.
  if (b.bottom == 0) b.bottom = b.top + m_tm.tmHeight;
  SetBoundsRect(b);
  // Only the left side of m_painted is extended here; the edit primitives extend the right and
  // bottom after this call.
  m_painted.left = std::min(m_painted.left, b.left);
  if (bUpdatePage && GetPage() != nullptr) {
    // Typing a further line takes the growing path. Losing one moves the bottom up, and the page's
    // extent is then recalculated.
    if (b.left >= old.left && b.bottom >= old.bottom) GrowPageExtent();
    else RecalcPageExtent();
  }
  return 1;
}

// ---------------------------------------------------------------- change records and edits

int CCTEXTANNOTATION::RecordChange(int nType, int nIndex, LPCSTR pszText, LPCSTR pszText2) {
  // Must run before the edit: the line number and, for kBounds, the rectangle are read from the
  // present state. A replacement takes the old text first and the new second; a null text is
  // recorded as empty.
  if (nType < Change::kInsert || nType > Change::kBounds) return -1;
  Change c;
  c.type = static_cast<std::uint16_t>(nType);
  c.line = S16(LineNumberOfIndex(nIndex));
  c.index = S16(nIndex);
  const auto text = [](LPCSTR p) { return p != nullptr ? std::string(p) : std::string(); };
  if (nType == Change::kInsert) c.inserted = text(pszText);
  if (nType == Change::kReplace) {
    c.removed = text(pszText);
    c.inserted = text(pszText2);
  }
  if (nType == Change::kDelete) c.removed = text(pszText);
  if (nType == Change::kBounds) c.oldBounds = *GetBounds();
  m_changes.push_back(std::move(c));
  return 0;
}

// Runs after RecalcBounds, because it reads the new right edge. A break pushes the lines below it
// down, so it adds one line height at the bottom.
void CCTEXTANNOTATION::GrowPaintedFor(char ch) {
  if (ch == kLineBreak) m_painted.bottom += m_tm.tmHeight;
  else m_painted.right = std::max(m_painted.right, GetBounds()->right);
}

int CCTEXTANNOTATION::InsertChar(int nIndex, char ch) {
  // As unsigned, a negative index becomes huge and fails the same test. An index equal to the
  // length passes and adds at the end. The caret is not moved here, unlike in AppendChar.
  if (static_cast<unsigned>(nIndex) > m_text.size()) return -1;
  if (m_text.size() >= static_cast<std::size_t>(kMaxText)) {
    MessageBeep(kBeepExclamation);
    return -1;
  }
  const char one[2] = {ch, '\0'};
  RecordChange(Change::kInsert, nIndex, one, nullptr);
  m_text.insert(static_cast<std::size_t>(nIndex), 1, ch);
  RecalcBounds(TRUE);
  GrowPaintedFor(ch);
  return 0;
}

int CCTEXTANNOTATION::AppendChar(char ch) {
  if (m_text.size() >= static_cast<std::size_t>(kMaxText)) {
    MessageBeep(kBeepExclamation);
    return -1;
  }
  const char one[2] = {ch, '\0'};
  RecordChange(Change::kInsert, static_cast<int>(m_text.size()), one, nullptr);
  m_text.push_back(ch);
  // Measured first, so that the caret at the end finds the new last line.
  RecalcBounds(TRUE);
  MoveCaretToEnd();
  GrowPaintedFor(ch);
  return 0;
}

int CCTEXTANNOTATION::ReplaceChar(int nIndex, char ch) {
  if (static_cast<unsigned>(nIndex) >= m_text.size()) return -1;
  const auto at = static_cast<std::size_t>(nIndex);
  const char was[2] = {m_text[at], '\0'};
  const char now[2] = {ch, '\0'};
  RecordChange(Change::kReplace, nIndex, was, now);
  m_text[at] = ch;
  RecalcBounds(TRUE);
  // The area only widens: until the repaint, the longer old line is still on the screen and must
  // be covered.
  m_painted.right = std::max(m_painted.right, GetBounds()->right);
  return 0;
}

int CCTEXTANNOTATION::DeleteChar(int nIndex) {
  if (static_cast<unsigned>(nIndex) >= m_text.size()) return -1;
  const auto at = static_cast<std::size_t>(nIndex);
  const char was[2] = {m_text[at], '\0'};
  RecordChange(Change::kDelete, nIndex, was, nullptr);
  m_text.erase(at, 1);
  // Only a caret beyond the new end is moved: with 5 characters and the caret at 5 it goes to 4. A
  // caret still inside the text keeps its index.
  if (m_caret > static_cast<int>(m_text.size())) m_caret = S16(static_cast<int>(m_text.size()));
  RecalcBounds(TRUE);
  m_painted.right = std::max(m_painted.right, GetBounds()->right);
  return 0;
}

int CCTEXTANNOTATION::DeleteLastChar() {
  if (m_text.empty()) return -1;
  // The caret steps left from the end while the last character is still there. The limit after the
  // removal covers a caret that did not move.
  m_caret = S16(static_cast<int>(m_text.size()));
  MoveCaretLeft();
  const char was[2] = {m_text.back(), '\0'};
  RecordChange(Change::kDelete, static_cast<int>(m_text.size()) - 1, was, nullptr);
  m_text.pop_back();
  m_caret = S16(std::min<int>(m_caret, static_cast<int>(m_text.size())));
  RecalcBounds(TRUE);
  return 0;
}

void CCTEXTANNOTATION::ClearText() {
  m_caret = 0;
  m_caretOffset = POINT{};
  // The whole text becomes one delete record at index 0, taken before the string is emptied.
  RecordChange(Change::kDelete, 0, m_text.c_str(), nullptr);
  m_text.clear();
  RecalcBounds(TRUE);
}

int CCTEXTANNOTATION::ApplyEditCommand(const CCEDITCOMMAND* pCmd) {
  if (pCmd == nullptr) return -1;
  std::uint16_t w1 = 0;
  std::uint16_t w2 = 0;
  EditPoint p;
  // Indexes arrive as unsigned 16-bit words and are checked by the primitives; a character is the
  // low byte of its word, so 0x0141 gives 'A'. Codes 5 and 7 pass on a refusal, while 8 to 11
  // return 0 whatever the primitive answered. Codes 12 to 14 are refused without reaching the base
  // class.
  switch (pCmd->GetCode()) {
    case 3:
      pCmd->GetPoint(&p);
      MoveTo(POINT{p.x, p.y});
      return 0;
    case 5:
      pCmd->GetWords(&w1, &w2);
      return InsertChar(w1, static_cast<char>(w2 & 0xFF));
    case 7:
      pCmd->GetWord(&w1);
      return AppendChar(static_cast<char>(w1 & 0xFF));
    case 8:
      pCmd->GetWords(&w1, &w2);
      ReplaceChar(w1, static_cast<char>(w2 & 0xFF));
      return 0;
    case 9:
      pCmd->GetWord(&w1);
      DeleteChar(w1);
      return 0;
    case 10:
      DeleteLastChar();
      return 0;
    case 11:
      ClearText();
      return 0;
    case 12:
    case 13:
    case 14:
      return -1;
    default:
      return CCANNOTATION::ApplyEditCommand(pCmd);
  }
}

// ---------------------------------------------------------------- move and resize

void CCTEXTANNOTATION::MoveTo(POINT pt) {
  // Recorded first, so that the record holds the rectangle the note is about to leave.
  RecordChange(Change::kBounds, m_caret, nullptr, nullptr);
  const RECT old = *GetBounds();
  // The origin and both edges stay on the 16-bit page, as the base's moves keep them.
  const int dx = textann::FitShift(pt.x - m_origin.x, {old.left, old.right, m_origin.x});
  // With the bottom edge at 32700, a move down by 100 is cut to 67. Rectangle and origin then take
  // the same shift, which keeps the overhang between them.
  const int dy = textann::FitShift(pt.y - m_origin.y, {old.top, old.bottom, m_origin.y});
  SetBoundsRect(annrect::Offset(old, dx, dy));
  m_origin = POINT{m_origin.x + dx, m_origin.y + dy};
  if (GetTracker() != nullptr) {
    const RECT r = annrect::Inflate(*GetBounds(), 1, 1);
    GetTracker()->SetRect(&r);
  }
  if (GetPage() == nullptr) return;
  if (old.left <= m_origin.x && old.top <= m_origin.y) GrowPageExtent();
  else RecalcPageExtent();
}

void CCTEXTANNOTATION::SetBounds(POINT ptFirst, POINT ptLast) {
  RecordChange(Change::kBounds, m_caret, nullptr, nullptr);
  // The points are inclusive corners in either order: x from 10 to 59 gives a right edge of 60 and
  // a width of 50. Only the top-left and the width are used; the height follows from the wrapped
  // text.
  const RECT r{std::min(ptFirst.x, ptLast.x), std::min(ptFirst.y, ptLast.y), std::max(ptFirst.x, ptLast.x) + 1,
               std::max(ptFirst.y, ptLast.y) + 1};
  const RECT old = *GetBounds();
  const int dx = textann::FitShift(r.left - old.left, {old.left, old.right, m_origin.x});
  const int dy = textann::FitShift(r.top - old.top, {old.top, old.bottom, m_origin.y});
  m_origin = POINT{m_origin.x + dx, m_origin.y + dy};
  SetBoundsRect(annrect::Offset(old, dx, dy));
  {
    CMemDC mem(nullptr);
    // WrapText measures with the font selected in the DC it is given, so the note's font has to be
    // in place first.
    textann::NoteFontIn font(mem, m_font);
    WrapText(mem, r.right - r.left);
  }
  // Wrapping drops tabs: the caret stays inside the shorter text.
  m_caret = S16(std::min<int>(m_caret, static_cast<int>(m_text.size())));
  // FALSE leaves the page alone here; its extent is recalculated once, after the tracker has been
  // set.
  RecalcBounds(FALSE);
  if (GetTracker() != nullptr) GetTracker()->SetRect(GetBounds());
  if (GetPage() != nullptr) RecalcPageExtent();
  // From here GetTrackPoints returns -1 until the flag is set again.
  ClearStateFlags(kAnnTrackEnded);
}

int CCTEXTANNOTATION::GetTrackPoints(POINT* pFirst, POINT* pLast) const {
  if (!(GetStateFlags() & kAnnTrackEnded) || GetTracker() == nullptr) return -1;
  POINT a, b;
  GetTracker()->GetPoints(&a, &b);
  RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
  // Takes off the one-unit margin that Select puts around the bounds: corners 9,9 and 60,30 come
  // back as 10,10 and 59,29, ready for SetBounds. A rectangle of 2 or less in either direction is
  // left as it is, since shrinking would empty it.
  if (r.right - r.left > 2 && r.bottom - r.top > 2) r = annrect::Inflate(r, -1, -1);
  *pFirst = POINT{r.left, r.top};
  *pLast = POINT{r.right - 1, r.bottom - 1};
  return 0;
}

// ---------------------------------------------------------------- selection and handles

int CCTEXTANNOTATION::Select(WORD bShow) {
  // The base is told not to show handles, because the tracker is replaced below and only the new
  // one may be drawn.
  const int result = CCANNOTATION::Select(FALSE);
  if (result != 0) return result;
  DeleteTracker();
  const RECT r = annrect::Inflate(*GetBounds(), 1, 1);
  MakeTracker(1, 0, 0, 0);
  GetTracker()->SetRect(&r);
  if (bShow) {
    ClientDC dc(*this, true);
    if (dc.GetSafeHdc() != nullptr) ShowHandles(dc, nullptr);
  }
  return 0;
}

int CCTEXTANNOTATION::ShowHandles(HDC hdc, const POINT* pOffset) {
  MeasureIfNeeded();
  // Drawing inverts the screen, so a second call would wipe the handles out; the shown flag
  // prevents that.
  if (!IsSelected() || AreHandlesShown() || GetTracker() == nullptr) return -1;
  const RECT r = annrect::Inflate(*GetBounds(), 1, 1);
  const RECT shown = pOffset != nullptr ? annrect::Offset(r, pOffset->x, pOffset->y) : r;
  GetTracker()->SetRect(&shown);
  GetTracker()->Draw(hdc);
  // The offset serves the drawing only. The tracker returns to page coordinates, in which its hit
  // tests work.
  if (pOffset != nullptr) GetTracker()->SetRect(&r);
  SetHandlesShownFlag(1);
  return 0;
}

int CCTEXTANNOTATION::HideHandles(HDC hdc, const POINT* pOffset) {
  if (!IsSelected() || !AreHandlesShown() || GetTracker() == nullptr) return -1;
  const RECT r = annrect::Inflate(*GetBounds(), 1, 1);
  const RECT shown = pOffset != nullptr ? annrect::Offset(r, pOffset->x, pOffset->y) : r;
  GetTracker()->SetRect(&shown);
  // Erasing inverts the same boxes again, so the bounds and the offset must be those used by
  // ShowHandles; at another place it would leave a second set of handles.
  GetTracker()->Erase(hdc);
  if (pOffset != nullptr) GetTracker()->SetRect(&r);
  SetHandlesShownFlag(0);
  return 0;
}

void CCTEXTANNOTATION::InvalidateCache() {
  CCANNOTATION::InvalidateCache();
  m_changes.clear();
  m_painted = *GetBounds();
}

int CCTEXTANNOTATION::Activate() {
  SetStateFlags(kAnnTextEditing);
  Deselect();
  MoveCaretToEnd();
  return 0;
}

// ---------------------------------------------------------------- clipboard

HGLOBAL CCTEXTANNOTATION::RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) {
  if (nFormat != kCfText) return nullptr;
  // Without a size pointer the call only asks whether the format is available. The 1 means yes and
  // is no real handle: it must not be locked or freed.
  if (pcbSize == nullptr) return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(1));
  // Each line ends in CR LF, then one terminating zero.
  const DWORD size = static_cast<DWORD>(m_text.size() + static_cast<std::size_t>(CountLineBreaks()) + 3);
  *pcbSize = size;
  // For "ab\rc" the size is 4 + 1 + 3 = 8: two characters, CR LF, one character, CR LF and the
  // zero. The stored '\r' is already counted, so each break adds only its LF.
  auto* p = static_cast<char*>(MmGlobalAllocPtr(GMEM_MOVEABLE, size, kClipboardMmFlags));
  if (p == nullptr) {
    *pcbSize = 0;
    return nullptr;
  }
  std::size_t at = 0;
  int pos = 0;
  while (true) {
    const std::string line = GetLine(&pos, FALSE);
    if (pos == -1) break;
    std::memcpy(p + at, line.data(), line.size());
    at += line.size();
    p[at++] = '\r';
    p[at++] = '\n';
  }
  // An empty text still ends its block with a zero (the rest stays zero).
  std::memset(p + at, 0, size - at);
  // The block was filled through a locked pointer; the clipboard needs the unlocked handle. The
  // caller owns the block from here.
  const HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  return h;
}
