// Offers files to the other participants: the message carries the transfer
// records (path, pieces announced so far, size, sender index).
#pragma once

#include <memory>

#include "notebook/model/classids.h"
#include "notebook/protocol/message.h"

class RWSlistCollectables;

// Phases: 0 at the sender, 1 at every receiver.
class CCFILETRANSFERMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCFILETRANSFERMESSAGE, kCCFILETRANSFERMESSAGE)
  CCFILETRANSFERMESSAGE();
  // Sender index the local index, the destination, phase 0. Takes the list
  // (never its records, which stay the object manager's).
  CCFILETRANSFERMESSAGE(CObjectManager* pOM, RWSlistCollectables* pRecords, DWORD dwDest);
  // The copy holds its own list of the same records.
  CCFILETRANSFERMESSAGE(const CCFILETRANSFERMESSAGE& other);
  CCFILETRANSFERMESSAGE& operator=(const CCFILETRANSFERMESSAGE&) = delete;
  // Deletes the list; the records too while the message owns them (a
  // received offer that never ran).
  ~CCFILETRANSFERMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, the record list as one object. A
  // list that holds anything but distinct transfer records is refused.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void children(RWChildren& out) const override;

  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;
  virtual int OnPhase0();
  virtual int OnPhase1();

  const RWSlistCollectables* GetRecords() const { return m_records.get(); }

 private:
  void DropList();

  BYTE m_version = 1;
  std::unique_ptr<RWSlistCollectables> m_records;
  bool m_ownsRecords = false;
};
