// Person names: building and parsing the display name, and the name keys
// of a settings file.
#include "notebook/link/pername.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"

namespace {

struct NameOrder {
  bool firstLast = true;
};
NameOrder& Order() { return kernel::TaskState<NameOrder>(); }

// Cuts the text to N - 1 bytes and zero-fills the rest, so a field is terminated whatever comes
// in: 40 characters put into a 33-byte name keep the first 32. The text must not lie inside the
// field itself, since memcpy does not allow overlap.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// A string_view built from a null pointer is undefined, so NULL is turned into empty text here.
std::string_view Text(LPCSTR s) { return s != nullptr ? std::string_view(s) : std::string_view(); }

}  // namespace

CPersonName::CPersonName(LPCSTR lpszDisplayName) {
  Clear();
  SetFullName(lpszDisplayName);
}

void CPersonName::Clear() {
  Put(m_szFirst, "");
  Put(m_szLast, "");
  Put(m_szDisplay, "");
}

void CPersonName::SetFirstLast(LPCSTR lpszFirst, LPCSTR lpszLast) {
  Put(m_szFirst, Text(lpszFirst));
  Put(m_szLast, Text(lpszLast));
  BuildFullName();
}

void CPersonName::GetFirstLast(LPSTR lpszFirst, LPSTR lpszLast) const {
  if (lpszFirst != nullptr) std::memcpy(lpszFirst, m_szFirst, sizeof m_szFirst);
  if (lpszLast != nullptr) std::memcpy(lpszLast, m_szLast, sizeof m_szLast);
}

void CPersonName::SetFullName(LPCSTR lpszDisplayName) {
  // Cut before comparing, so that an overlong name still matches its stored, shortened form.
  const std::string_view name = Text(lpszDisplayName).substr(0, CM_DISPLAY_NAME - 1);
  // Unchanged text must not be parsed again, because parsing can move the split: first "One" with
  // last "Two Three" shows as "One Two Three", which would come back as "One Two" and "Three".
  if (name == m_szDisplay) return;
  Put(m_szDisplay, name);
  ParseFullName();
}

// The longest result is 32 + 2 + 32 = 66 characters, so two full parts still fit the display
// field.
void CPersonName::BuildFullName() {
  const std::string first = m_szFirst, last = m_szLast;
  std::string full;
  if (first.empty()) {
    full = last;
  } else if (last.empty()) {
    full = first;
  } else if (!Order().firstLast) {
    full = last + ", " + first;
  } else {
    full = first + (first.back() == ' ' ? "" : " ") + last;
  }
  Put(m_szDisplay, full);
}

void CPersonName::ParseFullName() {
  const std::string s = m_szDisplay;
  if (!Order().firstLast) {
    const std::size_t comma = s.find(',');
    // Without a comma the whole text becomes the last name and the first name ends up empty.
    Put(m_szLast, std::string_view(s).substr(0, comma));
    std::size_t at = comma == std::string::npos ? s.size() : comma;
    while (at < s.size() && s[at] == ',') ++at;
    while (at < s.size() && s[at] == ' ') ++at;
    Put(m_szFirst, std::string_view(s).substr(at));
    return;
  }
  // The last blank divides the names. A single character, or text whose only blank leads it, goes
  // whole into the first name.
  const std::size_t blank = s.size() > 1 ? s.find_last_of(' ') : std::string::npos;
  if (blank == std::string::npos || blank == 0) {
    Put(m_szFirst, s);
    Put(m_szLast, "");
    return;
  }
  const std::string last = s.substr(blank + 1);
  std::size_t end = blank;  // one past the first name
  if (blank >= 2) {
    while (end > 1 && s[end - 1] == ' ') --end;
  } else {
    // "A Two" gives first "A " and last "Two"; BuildFullName sees the trailing blank and adds no
    // second one.
    end = 2;  // a blank at position 1 stays with the first name
  }
  std::string first = s.substr(0, end);
  // Text ending in a blank, such as "One ", has no last name; its blank is put back so that the
  // first name keeps it.
  if (last.empty() && end < s.size() && s[end] == ' ' && (first.empty() || first.back() != ' ')) first += ' ';
  Put(m_szFirst, first);
  Put(m_szLast, last);
}

// Names already built keep their old display text until BuildFullName runs on them again.
void CPersonName::SetDisplayOrder(BOOL bFirstLast) { Order().firstLast = bFirstLast != FALSE; }

BOOL CPersonName::IsFirstLast() { return Order().firstLast ? TRUE : FALSE; }

void CPersonName::ReadProfile(LPCSTR lpszSection, LPCSTR lpszFile) {
  char first[CM_NAME_PART] = {}, last[CM_NAME_PART] = {};
  GetPrivateProfileString(lpszSection, "FirstName", "", first, sizeof first, lpszFile);
  GetPrivateProfileString(lpszSection, "LastName", "", last, sizeof last, lpszFile);
  // One of the two keys is enough. UserName is read only when both are empty, and is then split by
  // the current display order.
  if (first[0] != 0 || last[0] != 0) {
    Put(m_szFirst, first);
    Put(m_szLast, last);
    BuildFullName();
    return;
  }
  char user[CM_DISPLAY_NAME] = {};
  GetPrivateProfileString(lpszSection, "UserName", "", user, sizeof user, lpszFile);
  Put(m_szDisplay, user);
  ParseFullName();
}

// Both keys are written even if the first write fails. The display name is not stored; ReadProfile
// rebuilds it.
BOOL CPersonName::WriteProfile(LPCSTR lpszSection, LPCSTR lpszFile) const {
  const BOOL first = WritePrivateProfileString(lpszSection, "FirstName", m_szFirst, lpszFile);
  const BOOL last = WritePrivateProfileString(lpszSection, "LastName", m_szLast, lpszFile);
  return first != FALSE && last != FALSE ? TRUE : FALSE;
}
