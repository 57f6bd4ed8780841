/*
 * Holds a first and a last name and derives the full name from them. Each path that changes the
 * parts, whether by construction, assignment, SetName or restoring, ends by rebuilding the full
 * name, which is why it is never copied or stored.
 */
#include "notebook/model/person.h"

#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"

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
  // Assigning first discards the old text, so repeated calls do not pile up: "Ann" and "Lee" give
  // "Ann Lee", "Ann" and an empty last name give "Ann" without a trailing space.
  m_full = m_first;
  if (!m_last.isNull()) {
    m_full += ' ';
    m_full += m_last;
  }
}

RW_DEFINE_COLLECTABLE(CCPERSON)

void CCPERSON::saveGuts(RWvostream& s) const {
  s.put(m_version);
  RWCollectable::saveGuts(s);
  s.put(m_first).put(m_last);
  GutsCheckStream(s);
}

void CCPERSON::restoreGuts(RWvistream& s) {
  s.get(m_version);
  RWCollectable::restoreGuts(s);
  s.get(m_first).get(m_last);
  buildFullName();
  GutsCheckStream(s);
}
