#include "notebook/model/person.h"

#include "notebook/model/classids.h"
#include "notebook/model/guts.h"

CCPERSON::CCPERSON() = default;

CCPERSON::CCPERSON(const char* pszFirst, const char* pszLast) { SetName(pszFirst, pszLast); }

CCPERSON::CCPERSON(const CCPERSON& other)
    : RWCollectable(other), m_first(other.m_first), m_last(other.m_last) {
  buildFullName();
}

CCPERSON& CCPERSON::operator=(const CCPERSON& other) {
  m_first = other.m_first;
  m_last = other.m_last;
  buildFullName();
  return *this;
}

void CCPERSON::SetName(const char* pszFirst, const char* pszLast) {
  m_first = RWCString(pszFirst);
  m_last = RWCString(pszLast);
  buildFullName();
}

void CCPERSON::buildFullName() {
  m_full = m_first;
  if (!m_last.isNull()) {
    m_full += ' ';
    m_full += m_last;
  }
}

RWCollectable* CCPERSON::newSpecies() const { return new CCPERSON(); }
RWCollectable* CCPERSON::copy() const { return new CCPERSON(*this); }
RWClassID CCPERSON::isA() const { return kCCPERSON; }

void CCPERSON::saveGuts(RWvostream& s) const {
  s.putUChar(m_version);
  RWCollectable::saveGuts(s);
  s.putString(m_first);
  s.putString(m_last);
  GutsCheckStream(s);
}

void CCPERSON::restoreGuts(RWvistream& s) {
  unsigned char version = 0;
  s.getUChar(version);
  m_version = version;
  RWCollectable::restoreGuts(s);
  s.getString(m_first);
  s.getString(m_last);
  buildFullName();
  GutsCheckStream(s);
}
