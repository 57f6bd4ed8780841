/*
 * Streams the two test messages: saveGuts writes the version, the base class's part and then the
 * message's own fields, and restoreGuts must read them in that same order.
 */
#include "tests/notebook/protocol/omtest.h"

namespace omtest {

RW_DEFINE_COLLECTABLE(CTestOmMessage)
RW_DEFINE_COLLECTABLE(CTestHiMessage)

void CTestOmMessage::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_value).put(m_short);
  CheckStream(s);
}

void CTestOmMessage::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_value).get(m_short);
  CheckStream(s);
}

void CTestHiMessage::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCHIMESSAGE::saveGuts(s);
  s.put(m_byte);
  CheckStream(s);
}

void CTestHiMessage::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCHIMESSAGE::restoreGuts(s);
  s.get(m_byte);
  CheckStream(s);
}

void RegisterTestClasses() {
  // A local static, so both classes are registered on the first call and later calls do nothing.
  static const RWClassRegistrars<CTestOmMessage, CTestHiMessage> registrars;
}

}  // namespace omtest
