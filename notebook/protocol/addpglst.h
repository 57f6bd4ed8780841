// The add-page-list message: the same for a list of new public pages at
// once; the base of the merge's page-list messages, which replace single
// phase steps and the counting around them.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"
#include "platform/kit/rwcoll.h"

class CCPAGE;
class RWOrdered;

class CCADDPAGELISTMESSAGE : public CCOMMESSAGE {
  RW_DECLARE_COLLECTABLE(CCADDPAGELISTMESSAGE, kCCADDPAGELISTMESSAGE)
  CCADDPAGELISTMESSAGE() = default;
  // The collection stays the caller's (outside a conference it goes with
  // the code-34 notice).
  CCADDPAGELISTMESSAGE(CObjectManager* pOM, RWOrdered* pPages, int nPos, int nShow, int nKeepDestination,
                       const CCOBJECTID* pShowId);
  CCADDPAGELISTMESSAGE(const CCADDPAGELISTMESSAGE& other);
  CCADDPAGELISTMESSAGE& operator=(const CCADDPAGELISTMESSAGE&) = delete;
  ~CCADDPAGELISTMESSAGE() override;

  // Version byte, the CCOMMESSAGE part, first page id, meeting id, the
  // collection (the object in phase 3, else the originator's 32-bit
  // reference), position, page count, position-given flag, show value,
  // extra id.
  RW_DECLARE_STREAM_GUTS(CCOMMESSAGE)
  void SetLayoutVersion(BYTE b) override { m_version = b; }
  BYTE GetLayoutVersion() const override { return m_version; }
  int Execute() override;

  virtual int OnPhase0();
  virtual int OnPhase1();
  virtual int OnPhase2();
  virtual int OnPhase3();
  // The page-add counters of state record 1 and of every page of the
  // collection, raised from phase 0 until the arbitrator's decision is back.
  virtual void BeginPageAdd();
  virtual void EndPageAdd();

  RWOrdered* GetPages() const { return m_pages; }
  int GetPosition() const { return m_position; }
  int GetPageCount() const { return m_count; }
  int GetShow() const { return m_show; }
  DWORD GetPagesRef() const { return m_pagesRef; }
  int IsPositionGiven() const { return m_positionGiven; }

 protected:
  // What the merge's page-list messages fill in and read.
  const CCOBJECTID* GetFirstId() const { return m_firstId.get(); }
  const CCOBJECTID* GetMeetingId() const { return m_meetingId.get(); }
  void SetFirstId(const CCOBJECTID* pId);
  void SetPosition(int n) { m_position = static_cast<std::int16_t>(n); }
  void SetPageCount(int n) { m_count = static_cast<std::int16_t>(n); }
  void SetPagesRef(DWORD dwRef) { m_pagesRef = dwRef; }
  // The collection (not its pages) belongs to the message from now on.
  void OwnPages(std::unique_ptr<RWOrdered> pPages);
  // The collection becomes this PC's public page list (the pages by
  // reference); the page count, first page id and meeting id follow it.
  void TakePublicPages();
  // The sending step of a list of this PC's own pages, which stay where
  // they are: code 24 while a merge runs, the page-add counts end, and the
  // pages go out in phase 3.
  int SendOwnPages();
  // The received collection with its pages (phase 3), taken out.
  std::unique_ptr<RWOrdered> TakeReceived();
  RWOrdered* GetReceived() const { return m_received.get(); }
  // The collection at the originator, resolved from its reference; NULL
  // once it no longer names one.
  RWOrdered* ResolvePages();
  int PlaceAtOriginator();
  int ReplacePlaceholders(CCPAGE** ppRemembered);

 private:
  void refuseAListOfOtherThanPages(RWvistream& s);
  BYTE m_version = 1;
  std::unique_ptr<CCOBJECTID> m_firstId;
  std::unique_ptr<CCOBJECTID> m_meetingId;
  RWOrdered* m_pages = nullptr;
  // The originator's reference to the collection (an id of its object
  // manager's reference table), given when the message is made.
  DWORD m_pagesRef = 0;
  std::int16_t m_position = -1;
  std::int16_t m_count = 0;
  std::int16_t m_positionGiven = 0;
  std::int16_t m_show = -1;
  std::unique_ptr<CCOBJECTID> m_showId;
  std::unique_ptr<RWOrdered> m_received;
  // A collection of the message's own (pages by reference).
  std::unique_ptr<RWOrdered> m_own;
};
