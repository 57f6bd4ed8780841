// The text note of a page: lines of text in one font and one colour,
// anchored at a text origin and typed in place. Its text changes only
// through its edit primitives, which the edit commands reach, so that both
// participants apply the same keystrokes to their copies. Each edit keeps a
// change record from which Redraw repaints as little as possible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "platform/afx/afxgdi.h"
#include "platform/gdi/font.h"

class CCTEXTANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCTEXTANNOTATION, kCCTEXTANNOTATION)
  // Version, the annotation's part (files of the older layout: the
  // annotation's part first, then the version), text, the font description
  // (five 16-bit numbers, eight bytes, the 32-byte face name), text origin.
  RW_DECLARE_GUTS()

  // Indexes into the text are 16-bit: no text holds more characters.
  static constexpr int kMaxText = 32767;
  static constexpr char kLineBreak = '\r';

  // One edit waiting for Redraw.
  struct Change {
    enum Type : std::uint16_t { kInsert = 1, kReplace = 2, kDelete = 3, kBounds = 4 };
    std::uint16_t type = 0;
    std::int16_t line = -1;  // 1-based, -1 beyond the text
    std::int16_t index = 0;
    std::string inserted;
    std::string removed;
    RECT oldBounds{};
  };

  CCTEXTANNOTATION();
  CCTEXTANNOTATION(const CCTEXTANNOTATION& other);
  // A note of the text tool at ptOrigin; the two DWORDs are not used.
  CCTEXTANNOTATION(LPCSTR pszText, POINT ptOrigin, DWORD, const LOGFONT* pFont, DWORD, WORD nOwner,
                   WORD w1, WORD w2, COLORREF cr);
  CCTEXTANNOTATION& operator=(const CCTEXTANNOTATION&) = delete;
  ~CCTEXTANNOTATION() override;

  // ---------------------------------------------------------- annotation operations
  void MoveTo(POINT pt) override;
  void SetBounds(POINT ptFirst, POINT ptLast) override;
  int RecalcBounds(WORD bUpdatePage) override;
  int GetTrackPoints(POINT* pFirst, POINT* pLast) const override;
  BOOL IsEmpty() const override { return m_text.empty() ? TRUE : FALSE; }
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdcOffscreen, WORD bKeepChanges, const RECT* prcClip) override;
  int ShowHandles(HDC hdc, const POINT* pOffset) override;
  int HideHandles(HDC hdc, const POINT* pOffset) override;
  int ApplyEditCommand(const CCEDITCOMMAND* pCmd) override;
  HGLOBAL RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) override;
  int Select(WORD bShow) override;
  void InvalidateCache() override;
  int Activate() override;

  // ---------------------------------------------------------- font
  int SetFont(const LOGFONT* pFont);
  // 0, or -1 when the font cannot be measured (no window): metrics zero.
  int UpdateFontMetrics();
  TEXTMETRIC GetTextMetrics() const { return m_tm; }
  const LOGFONT& GetFont() const { return m_font; }
  CBitmap* GetCaretBitmap() const { return m_caretBitmap.get(); }
  // The outline metrics, when the font has them.
  bool GetOutlineMetrics(OUTLINETEXTMETRIC* pOut) const;
  int GetTabWidth() const { return m_tabWidth; }

  // ---------------------------------------------------------- selection
  BOOL HasSelection() const { return m_selStart != -1 ? TRUE : FALSE; }
  void ClearSelection() { m_selStart = m_selEnd = -1; }

  // ---------------------------------------------------------- line model
  // The line at *pPos (its break too when bWithBreak); *pPos moves past it,
  // or becomes -1 (and the result empty) at or past the end.
  std::string GetLine(int* pPos, BOOL bWithBreak) const;
  int CountLineBreaks() const;
  // 1-based line of index n (-1: the caret); -1 beyond the text.
  int LineNumberOfIndex(int n) const;

  // ---------------------------------------------------------- edit primitives
  // 0 done, -1 refused (an index outside the text, a full text).
  int InsertChar(int nIndex, char ch);
  int AppendChar(char ch);
  int ReplaceChar(int nIndex, char ch);
  int DeleteChar(int nIndex);
  int DeleteLastChar();
  void ClearText();
  int RecordChange(int nType, int nIndex, LPCSTR pszText, LPCSTR pszText2);

  // ---------------------------------------------------------- caret and hit tests
  BOOL SetCaret(int n);
  BOOL MoveCaretLeft();
  BOOL MoveCaretRight();
  BOOL MoveWordLeft();
  BOOL MoveWordRight();
  BOOL MoveLineUp();
  BOOL MoveLineDown();
  void MoveLineEnd();
  BOOL MoveCaretToEnd();
  int SetCaretFromPoint(POINT pt);
  int CharIndexFromPoint(POINT pt) const;
  int LineStartFromPoint(POINT pt) const;
  int CharFromX(int nLineStart, int x) const;
  int PrevLineStart(int n) const;
  int TabExtent(HDC hdc, int n) const;
  // Re-flows the text to nWidth; hdc has the note's font selected.
  void WrapText(HDC hdc, int nWidth);

  // ---------------------------------------------------------- fields
  const std::string& GetText() const { return m_text; }
  int GetCaretIndex() const { return m_caret; }
  POINT GetCaretOffset() const { return m_caretOffset; }
  POINT GetTextOrigin() const { return m_origin; }
  const RECT& GetPaintedBounds() const { return m_painted; }
  const std::vector<Change>& GetChanges() const { return m_changes; }
  std::uint8_t GetTextVersion() const { return m_textVersion; }
  // The page window's Home and Ctrl+Home set the caret itself.
  void SetCaretFields(int nIndex, POINT offset) {
    m_caret = static_cast<std::int16_t>(nIndex);
    m_caretOffset = offset;
  }

 private:
  // Width of n characters from p, tabs at the tab stops of the tab width.
  int LineWidth(HDC hdc, const char* p, int n) const;
  // The start of the line holding index n.
  int LineStartOf(int n) const;
  void GrowPaintedFor(char ch);
  void RepaintArea(HDC hdc, HDC hdcOffscreen, const RECT& r) const;
  void RepaintBand(HDC hdc, HDC hdcOffscreen, const RECT& painted, int line) const;
  void MakeCaretBitmap(HDC hdcWindow);
  int MeasureIfNeeded();
  int DrawBoth(HDC hdc, HDC hdcOffscreen, const RECT* prcClip);

  std::uint8_t m_textVersion = 1;
  std::string m_text;
  std::int16_t m_caret = 0;
  std::int16_t m_selStart = -1;
  std::int16_t m_selEnd = -1;
  POINT m_origin;
  POINT m_caretOffset;
  std::unique_ptr<CBitmap> m_caretBitmap;
  std::int16_t m_tabWidth = 0;
  WORD m_transient = 0;
  std::vector<unsigned char> m_outline;
  TEXTMETRIC m_tm;
  LOGFONT m_font;
  std::vector<Change> m_changes;
  RECT m_painted;
};
