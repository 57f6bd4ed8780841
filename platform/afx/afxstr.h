// The framework's string: Windows-1252 bytes, never NULL (an empty string
// converts to ""), with the indexing, search and case rules of the
// original (case folds by the ANSI code page). Positions and lengths are
// ints; a position out of range is clamped, so Mid, Left and Right never
// read outside the string.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(char ch, int nRepeat = 1);
  CString(LPCSTR psz) : m_str(psz != nullptr ? psz : "") {}
  CString(LPCSTR pch, int nLength);
  explicit CString(std::string_view s) : m_str(s) {}
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCSTR psz);
  CString& operator=(char ch);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  // The character at nIndex; 0 outside the string.
  char GetAt(int nIndex) const;
  char operator[](int nIndex) const { return GetAt(nIndex); }
  // Does nothing outside the string.
  void SetAt(int nIndex, char ch);
  operator LPCSTR() const { return m_str.c_str(); }
  std::string_view View() const { return m_str; }
  const std::string& Str() const { return m_str; }

  CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
  CString& operator+=(LPCSTR psz);
  CString& operator+=(char ch) { m_str += ch; return *this; }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, LPCSTR b) { return a += b; }
  friend CString operator+(LPCSTR a, const CString& b) { return CString(a) += b; }
  friend CString operator+(CString a, char b) { return a += b; }
  friend CString operator+(char a, const CString& b) { return CString(a) += b; }

  // <0, 0, >0 as strcmp, by byte value; CompareNoCase after folding to
  // upper case; Collate as Compare (the ANSI order is the byte order here).
  int Compare(LPCSTR psz) const;
  int CompareNoCase(LPCSTR psz) const;
  int Collate(LPCSTR psz) const { return Compare(psz); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return a.m_str <=> b.m_str;
  }
  friend std::strong_ordering operator<=>(const CString& a, LPCSTR b) { return a.Compare(b) <=> 0; }

  CString Mid(int nFirst) const { return Mid(nFirst, GetLength()); }
  CString Mid(int nFirst, int nCount) const;
  CString Left(int nCount) const { return Mid(0, nCount); }
  CString Right(int nCount) const;
  // The leading characters that are (are not) in the set.
  CString SpanIncluding(LPCSTR pszCharSet) const;
  CString SpanExcluding(LPCSTR pszCharSet) const;

  void MakeUpper();
  void MakeLower();
  void MakeReverse();

  // Zero-based positions, -1 when not found.
  int Find(char ch) const;
  int Find(LPCSTR pszSub) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR pszCharSet) const;

  // Room for nMinBufLength characters and a zero, to be written through
  // the pointer until ReleaseBuffer, which takes the length (-1: up to the
  // first zero). Any other call in between may move the buffer.
  LPSTR GetBuffer(int nMinBufLength);
  LPSTR GetBufferSetLength(int nNewLength);
  void ReleaseBuffer(int nNewLength = -1);

  // Loads string nID of the program's module (or hInstance); FALSE, and
  // the string empty, when the module has no such string.
  BOOL LoadString(UINT nID, HINSTANCE hInstance = nullptr);
  void AnsiToOem();
  void OemToAnsi();

 private:
  std::string m_str;
};
