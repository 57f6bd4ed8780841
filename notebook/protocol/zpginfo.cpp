/*
 * Streams a page id together with a count and throws a file exception when reading or writing
 * fails; copies duplicate the id, so no two objects share one.
 */
#include "notebook/protocol/zpginfo.h"

#include "notebook/base/omisc.h"
#include "platform/afx/afxexcept.h"

CCPAGEINFO::CCPAGEINFO(const CCOBJECTID* pId, int nCount)
    : m_count(static_cast<std::int16_t>(nCount)),
      m_id(pId != nullptr ? std::make_unique<CCOBJECTID>(*pId) : nullptr) {}

CCPAGEINFO::CCPAGEINFO(const CCPAGEINFO& other)
    : RWCollectable(other),
      m_version(other.m_version),
      m_count(other.m_count),
      m_id(other.m_id ? std::make_unique<CCOBJECTID>(*other.m_id) : nullptr) {}

CCPAGEINFO::~CCPAGEINFO() = default;

RW_DEFINE_COLLECTABLE(CCPAGEINFO)

void CCPAGEINFO::children(RWChildren& out) const { out.push_back({"id", m_id.get(), RWEdge::OwnsDeep}); }

void CCPAGEINFO::saveGuts(RWvostream& s) const {
  s.put(m_version).put(m_count);
  // The stream is tested first, so no id is written after a failed version or count.
  if (s.fail() || OmSaveObjectToStream(m_id.get(), s) != 0) {
    AfxThrowFileException(CFileException::generic);
  }
}

void CCPAGEINFO::restoreGuts(RWvistream& s) {
  s.get(m_version).get(m_count);
  if (s.fail()) AfxThrowFileException(CFileException::generic);
  // An id left from an earlier restore is freed here.
  m_id.reset(OmRestoreOwnedObject<CCOBJECTID>(s, CFileException::generic));
}
