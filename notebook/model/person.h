// A person's first and last name and the full name built from them.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "platform/kit/rwcollect.h"
#include "platform/kit/rwcstring.h"

class CCPERSON : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCPERSON, kCCPERSON)
  // Value stream only: version, first name, last name. On a file the person
  // is its class id alone.
  RW_DECLARE_STREAM_GUTS(RWCollectable)

  CCPERSON();
  CCPERSON(const char* pszFirst, const char* pszLast);
  CCPERSON(const CCPERSON& other);
  CCPERSON& operator=(const CCPERSON& other);

  // Sets both names and rebuilds the full name: the first name, then a space
  // and the last name when the last name is not empty.
  void SetName(const char* pszFirst, const char* pszLast);
  const RWCString& GetFirstName() const { return m_first; }
  const RWCString& GetLastName() const { return m_last; }
  const RWCString& GetFullName() const { return m_full; }
  std::uint8_t GetVersion() const { return m_version; }

 private:
  void buildFullName();

  std::uint8_t m_version = 2;
  RWCString m_first;
  RWCString m_last;
  RWCString m_full;
};
