// A participant asks the arbitrator for its role, to run an operation that
// only the arbitrator may start; the arbitrator hands it over with what it
// counts of the public meeting.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class RWSlistCollectables;

// Phases: 0 at the asker, 1 at the arbitrator (or forwarded to it), 2 back
// at the asker, 3 at every other participant, 4 an acknowledgement, 5 a
// refusal back at the asker (it was not merged yet).
class CCARBITRATORMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCARBITRATORMESSAGE, kCCARBITRATORMESSAGE)
  // Everything -1 or none, phase -1 (the class factory's).
  CCARBITRATORMESSAGE() = default;
  // Takes pWrapped (may be NULL): the operation run once the role passed.
  CCARBITRATORMESSAGE(CObjectManager* pOM, CCOMMESSAGE* pWrapped);
  CCARBITRATORMESSAGE(const CCARBITRATORMESSAGE& other);
  CCARBITRATORMESSAGE& operator=(const CCARBITRATORMESSAGE&) = delete;
  ~CCARBITRATORMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, asker index, page count, highest
  // index, the wrapped message and the page list as one object each.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  // The wrapped message is told of the receipt after this one, with the
  // same source and context.
  BOOL OnReceived() override;
  int Execute() override;

  int GetAskerIndex() const { return m_asker; }
  void SetAskerIndex(int n) { m_asker = static_cast<std::int16_t>(n); }
  int GetPageCount() const { return m_pageCount; }
  int GetHighestIndex() const { return m_highest; }
  CCOMMESSAGE* GetWrapped() const { return m_wrapped; }
  const RWSlistCollectables* GetPageInfo() const { return m_pageInfo; }

 private:
  int Ask();
  int HandOver();
  int TakeRole();
  int LearnArbitrator();
  int Acknowledged();
  int Refused();
  // An asker index that names no record here.
  void ReportUnknownAsker(const char* pszWhere) const;
  void NamePagesHandedOver();
  void ApplyPagesHandedOver();
  void DropPageInfo();
  int RunWrapped();

  BYTE m_version = 1;
  std::int16_t m_asker = -1;
  std::int16_t m_pageCount = -1;
  std::int16_t m_highest = -1;
  CCOMMESSAGE* m_wrapped = nullptr;          // owned
  RWSlistCollectables* m_pageInfo = nullptr;  // owned, with its elements
};
