/*
 * Implements a text class over one std::string of bytes, in which a null text pointer acts as an
 * empty string and bad positions or counts are clamped or ignored. Cutting ends in Mid, which does
 * the clamping, and the find methods share PosOf, which turns npos into -1. Writing through a raw
 * pointer needs a fixed order: GetBuffer or GetBufferSetLength, the write, then ReleaseBuffer to
 * settle the length.
 */
#include "platform/afx/afxstr.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/codepage.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"

namespace {

std::string_view ViewOf(LPCSTR psz) { return psz != nullptr ? std::string_view(psz) : std::string_view(); }

int Sign(int v) { return (v > 0) - (v < 0); }

// The longest string resource: the original's limit of a string table entry.
constexpr int kMaxResourceString = 255;

}  // namespace

CString::CString(char ch, int nRepeat) : m_str(static_cast<std::size_t>(std::max(nRepeat, 0)), ch) {}

CString::CString(LPCSTR pch, int nLength) {
  if (pch != nullptr && nLength > 0) m_str.assign(pch, static_cast<std::size_t>(nLength));
}

CString& CString::operator=(LPCSTR psz) {
  m_str.assign(ViewOf(psz));
  return *this;
}

CString& CString::operator=(char ch) {
  m_str.assign(1, ch);
  return *this;
}

CString& CString::operator+=(LPCSTR psz) {
  m_str += ViewOf(psz);
  return *this;
}

char CString::GetAt(int nIndex) const {
  return nIndex >= 0 && nIndex < GetLength() ? m_str[static_cast<std::size_t>(nIndex)] : '\0';
}

void CString::SetAt(int nIndex, char ch) {
  if (nIndex >= 0 && nIndex < GetLength()) m_str[static_cast<std::size_t>(nIndex)] = ch;
}

// The stored text is compared over its full length but psz ends at its first zero, so text with an
// embedded zero is greater than the same text cut there.
int CString::Compare(LPCSTR psz) const { return Sign(std::string_view(m_str).compare(ViewOf(psz))); }

int CString::CompareNoCase(LPCSTR psz) const {
  const std::string_view a = m_str;
  const std::string_view b = ViewOf(psz);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to BYTE keeps characters from 0x80 up from reaching the fold as negative numbers.
    const int ca = kernel::AnsiUpperChar(static_cast<BYTE>(a[i]));
    const int cb = kernel::AnsiUpperChar(static_cast<BYTE>(b[i]));
    if (ca != cb) return Sign(ca - cb);
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

CString CString::Mid(int nFirst, int nCount) const {
  const int len = GetLength();
  nFirst = std::clamp(nFirst, 0, len);
  // Limiting the count to what is left avoids adding nFirst and nCount, which could overflow. For
  // "Hello", Mid(3, 10) becomes position 3, count 2 and gives "lo".
  nCount = std::clamp(nCount, 0, len - nFirst);
  return CString(std::string_view(m_str).substr(static_cast<std::size_t>(nFirst),
                                                 static_cast<std::size_t>(nCount)));
}

CString CString::Right(int nCount) const {
  nCount = std::clamp(nCount, 0, GetLength());
  return Mid(GetLength() - nCount, nCount);
}

CString CString::SpanIncluding(LPCSTR pszCharSet) const {
  // An empty set stops at position 0, so the result is empty; in SpanExcluding an empty set finds
  // nothing and the whole string is returned.
  const std::size_t n = m_str.find_first_not_of(ViewOf(pszCharSet));
  return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

CString CString::SpanExcluding(LPCSTR pszCharSet) const {
  const std::size_t n = m_str.find_first_of(ViewOf(pszCharSet));
  return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

void CString::MakeUpper() {
  for (char& c : m_str) c = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(c)));
}

void CString::MakeLower() {
  for (char& c : m_str) c = static_cast<char>(kernel::AnsiLowerChar(static_cast<BYTE>(c)));
}

void CString::MakeReverse() { std::reverse(m_str.begin(), m_str.end()); }

namespace {
int PosOf(std::size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }
}  // namespace

int CString::Find(char ch) const { return PosOf(m_str.find(ch)); }
int CString::Find(LPCSTR pszSub) const { return PosOf(m_str.find(ViewOf(pszSub))); }
int CString::ReverseFind(char ch) const { return PosOf(m_str.rfind(ch)); }

int CString::FindOneOf(LPCSTR pszCharSet) const {
  const std::string_view set = ViewOf(pszCharSet);
  return set.empty() ? -1 : PosOf(m_str.find_first_of(set));
}

LPSTR CString::GetBuffer(int nMinBufLength) {
  const std::size_t want = static_cast<std::size_t>(std::max(nMinBufLength, 0));
  // The buffer only grows here, so existing text stays readable, and the added zeros let
  // ReleaseBuffer(-1) find an end even if nothing is written.
  if (m_str.size() < want) m_str.resize(want, '\0');
  return m_str.data();
}

LPSTR CString::GetBufferSetLength(int nNewLength) {
  m_str.resize(static_cast<std::size_t>(std::max(nNewLength, 0)), '\0');
  return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
  if (nNewLength < 0) {
    m_str.resize(std::strlen(m_str.c_str()));
  } else {
    // The minimum keeps a too large length from adding characters: after GetBuffer(10) on an empty
    // string, ReleaseBuffer(50) leaves 10.
    m_str.resize(std::min(static_cast<std::size_t>(nNewLength), m_str.size()));
  }
}

BOOL CString::LoadString(UINT nID, HINSTANCE hInstance) {
  if (hInstance == nullptr) hInstance = kernel::GetTaskInstance();
  char buf[kMaxResourceString + 1];
  const int n = ::LoadString(hInstance, nID, buf, static_cast<int>(sizeof buf));
  // A failed load gives n = 0, so the old text is dropped rather than kept.
  m_str.assign(buf, static_cast<std::size_t>(std::max(n, 0)));
  return n > 0;
}

void CString::AnsiToOem() { AnsiToOemBuff(m_str.data(), m_str.data(), static_cast<UINT>(m_str.size())); }
void CString::OemToAnsi() { OemToAnsiBuff(m_str.data(), m_str.data(), static_cast<UINT>(m_str.size())); }
