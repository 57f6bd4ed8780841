// CPersonName: a person's name as the program shows it, first name and
// last name and the display name built from them in one of two orders
// that hold for the whole program (per task): "First Last" (the default)
// or "Last, First".
#pragma once

#include "platform/kernel/windef.h"

inline constexpr int CM_NAME_PART = 33;     // first or last name: 32 characters
inline constexpr int CM_DISPLAY_NAME = 70;  // display name: 69 characters

class CPersonName {
 public:
  CPersonName() = default;
  explicit CPersonName(LPCSTR lpszDisplayName);

  void Clear();
  void SetFirstLast(LPCSTR lpszFirst, LPCSTR lpszLast);
  // Each buffer takes CM_NAME_PART bytes.
  void GetFirstLast(LPSTR lpszFirst, LPSTR lpszLast) const;
  void SetFullName(LPCSTR lpszDisplayName);
  void BuildFullName();
  void ParseFullName();
  static void SetDisplayOrder(BOOL bFirstLast);
  static BOOL IsFirstLast();
  void ReadProfile(LPCSTR lpszSection, LPCSTR lpszFile);
  BOOL WriteProfile(LPCSTR lpszSection, LPCSTR lpszFile) const;

  LPCSTR First() const { return m_szFirst; }
  LPCSTR Last() const { return m_szLast; }
  LPCSTR Display() const { return m_szDisplay; }

  char m_szFirst[CM_NAME_PART] = {};
  char m_szLast[CM_NAME_PART] = {};
  char m_szDisplay[CM_DISPLAY_NAME] = {};
};
