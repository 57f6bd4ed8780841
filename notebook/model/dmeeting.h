// A notebook: the ordered list of its pages, a dictionary from page id to
// page, a dictionary from blob id to blob, the current page, its name and id.
#pragma once

#include <cstdint>

#include "notebook/model/classids.h"
#include "notebook/model/page.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"

inline constexpr std::uint32_t kMeetingStamp = 0xEDCBA0AE;

class CCMEETING : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCMEETING, kCCMEETING)
  // Version, conference time (not in files of the older layout), id, stamp,
  // page dictionary, page list, current page (when there are pages), name.
  // A graph that does not hold together (a page listed twice or not made by
  // this read, a dictionary entry for no listed page or under a key that is
  // not the page's id, a current page off the list) is discarded with the
  // medium's cause. Restoring clears both flags and sends the title refresh
  // when the meeting was modified.
  RW_DECLARE_GUTS()
  // Time, id, pages by id, pages, name and blobs by id, none owned: a
  // meeting releases nothing it points to.
  void children(RWChildren& out) const override;

  // Only the version, the stamp and an empty blob dictionary; Reset or a
  // restore builds the rest.
  CCMEETING();
  // Shares every object the other meeting points to.
  CCMEETING(const CCMEETING& other) = default;
  CCMEETING& operator=(const CCMEETING&) = delete;
  // Releases nothing: Clear first.
  ~CCMEETING() override = default;

  int Reset();
  // nMode -1 destroys the pages and the dictionaries' id keys.
  void Clear(int nMode);
  CCOBJECTID* GetId() const { return m_id; }
  CCOBJECTID* SetId(CCOBJECTID* pId);

  // Position -1 inserts at the front, k after the page at k. The page, or
  // NULL (nothing changed) for a position outside -1 to count - 1 or, with
  // an id, when the page dictionary holds an equal id already: those can
  // come from a peer or a file.
  CCPAGE* InsertPage(CCPAGE* pPage, int nPos, RWHashDictionary* pBlobIds);
  // The meeting takes the id over when it succeeds.
  CCPAGE* InsertPageWithId(CCPAGE* pPage, int nPos, CCOBJECTID* pId, RWHashDictionary* pBlobIds);
  CCPAGE* AddPage(CCPAGE* pPage, RWHashDictionary* pBlobIds);
  CCPAGE* AddPageWithId(CCPAGE* pPage, CCOBJECTID* pId, RWHashDictionary* pBlobIds);
  // NULL page: the current one. The page (not deleted), or NULL when there
  // is no current page or the page is not in the list. Its id goes back
  // to the page.
  CCPAGE* RemovePage(CCPAGE* pPage, RWHashDictionary* pBlobIds);
  // FALSE, changing nothing, when pOld is not in the list, pNew is, or a
  // page other than pOld holds pId.
  BOOL ReplacePage(CCPAGE* pOld, CCPAGE* pNew, CCOBJECTID* pId, RWHashDictionary* pBlobIds);
  // 0 for a position outside 0 to count - 1, else 1.
  int MovePage(int nFrom, int nTo);
  // The page is filed under pId from now on (its old key goes); the meeting
  // takes pId over. FALSE, changing nothing, when the page is not filed
  // under its own id or another page holds pId.
  BOOL RekeyPage(CCPAGE* pPage, CCOBJECTID* pId);
  CCPAGE* SetCurrentPage(CCPAGE* pPage);
  BOOL GoToPage(CCPAGE* pPage);
  CCPAGE* GetFirstPage();
  CCPAGE* GetPage(int nIndex);
  CCPAGE* GetNextPage();
  CCPAGE* GetCurrentPage() const { return m_current; }
  CCPAGE* FindPage(const CCOBJECTID* pId, int nMode);
  void RegisterBlobs(RWHashDictionary* pBlobIds);
  // 0 for an empty meeting, a page off the list or a negative n.
  int RequestMissingBlobs(CCPAGE* pPage, int n);
  void RequestAllMissingBlobs();

  int GetCount() const { return static_cast<int>(m_list ? m_list->entries() : 0); }
  int IndexOf(const CCPAGE* pPage) const;
  std::uint8_t GetVersion() const { return m_version; }
  // The file version the meeting is written with.
  std::uint32_t GetStamp() const { return m_stamp; }
  void SetStamp(std::uint32_t dwVersion) { m_stamp = dwVersion; }
  const RWDlistCollectables* GetList() const { return m_list; }
  const RWHashDictionary* GetPageDictionary() const { return m_pageDict; }
  RWHashDictionary* GetBlobDictionary() const { return m_blobDict; }
  const RWCollectableString* GetName() const { return m_name; }
  RWCollectableTime* GetConferenceTime() const { return m_time; }
  void SetConferenceTime(RWCollectableTime* pTime);  // takes ownership
  WORD IsModified() const { return m_modified; }
  WORD IsChangedSinceId() const { return m_changedSinceId; }
  // Both flags cleared, as a save does.
  void ClearModified() { m_modified = m_changedSinceId = 0; }
  // Both flags set; 0x468 code 21 when the first was clear.
  void MarkModified() { setModified(); }

 private:
  void setModified();
  void selectAt(std::size_t i);

  std::uint8_t m_version = 1;
  std::uint32_t m_stamp = kMeetingStamp;
  CCOBJECTID* m_id = nullptr;
  RWDlistCollectables* m_list = nullptr;
  RWHashDictionary* m_pageDict = nullptr;
  RWHashDictionary* m_blobDict = nullptr;
  CCPAGE* m_current = nullptr;
  RWCollectableString* m_name = nullptr;
  RWCollectableTime* m_time = nullptr;
  std::size_t m_cursor = RW_NPOS;
  WORD m_modified = 0;
  WORD m_changedSinceId = 0;
};

// The task's dictionary (32 buckets) of the ids of the objects held
// for the clipboard (CObjectManager::GetIdDictionary 2).
RWHashDictionary* MeetingClipboardIds();
