// One page of a meeting: its annotations in drawing order (later ones lie
// on top), a dictionary from annotation id to annotation, the current
// annotation, a title, the page's id and owner and its pending-operation
// counters.
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/ostate.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcstring.h"

class CCOBJECTID;

class CCPAGE : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCPAGE, kCCPAGE)
  // Both media: version, annotation count, owner, title, attached object,
  // id, annotation list, annotation dictionary, and the current annotation
  // when the list is not empty. A restored graph that does not hold
  // together (an item that is no annotation or is listed twice, a
  // dictionary entry for no listed annotation or under another key, a
  // current annotation off the list) is discarded with the medium's cause.
  RW_DECLARE_GUTS()
  // The attached object (owned alone), the annotations and their
  // dictionary, owned with all below them, and the id (owned while no
  // meeting has taken it over).
  void children(RWChildren& out) const override;

  CCPAGE();
  // Shares every object the other page points to (a shallow copy).
  CCPAGE(const CCPAGE& other);
  CCPAGE& operator=(const CCPAGE&) = delete;
  // Destroys the attached object, the annotations and the page's own
  // lists; the id only while no meeting has taken it over.
  ~CCPAGE() override;

  void Init(RWCollectable* pAttached, const RWCString& title);

  // Position -1 inserts underneath all others, k after the annotation at k.
  // NULL, leaving the page unchanged, for a position outside -1 to
  // count - 1 or an id that another annotation of the page holds (both can
  // come from a peer or a file).
  CCANNOTATION* InsertAnnotation(CCANNOTATION* pAnn, int nPos, RWHashDictionary* pBlobIds);
  CCANNOTATION* AddAnnotation(CCANNOTATION* pAnn, RWHashDictionary* pBlobIds);
  // NULL when the annotation is not on the page; it is not deleted.
  CCANNOTATION* RemoveAnnotation(CCANNOTATION* pAnn, RWHashDictionary* pBlobIds);
  // FALSE, changing nothing, when pOld is not on the page or another
  // annotation of the page holds pNew's id.
  BOOL ReplaceAnnotation(CCANNOTATION* pOld, CCANNOTATION* pNew, RWHashDictionary* pBlobIds);
  BOOL SetCurrentAnnotation(CCANNOTATION* pAnn);
  CCANNOTATION* GetFirstAnnotation();
  CCANNOTATION* GetLastAnnotation();
  CCANNOTATION* GetNextAnnotation();
  CCANNOTATION* GetPrevAnnotation();
  CCANNOTATION* GetCurrentAnnotation() const { return m_current; }
  CCANNOTATION* FindAnnotation(const CCOBJECTID* pId);
  CCANNOTATION* HitTest(POINT pt);
  CCANNOTATION* FindAnnotationInUse();
  CCANNOTATION* FindSelectedOleAnnotation();
  void RegisterBlobs(RWHashDictionary* pBlobIds);
  void UnregisterBlobs(RWHashDictionary* pBlobIds);
  void OnRemove();
  int UnregisterAnnotations();
  BOOL HasAllBlobData();
  int RequestMissingBlobs();

  int GetCount() const { return static_cast<int>(m_list ? m_list->entries() : 0); }
  // Position of the annotation in the list, -1 when it is not there.
  int IndexOf(const CCANNOTATION* pAnn) const;
  CCANNOTATION* GetAt(int nIndex) const;

  // The id. A meeting whose page dictionary holds it as a key owns it;
  // otherwise the page does when its own restore made it or a meeting gave
  // it back.
  CCOBJECTID* GetId() const { return m_id; }
  void SetId(CCOBJECTID* pId);  // not owned
  void ReleaseIdOwnership() { static_cast<void>(m_ownedId.release()); }
  bool OwnsId() const { return m_id != nullptr && m_ownedId.get() == m_id; }
  void TakeIdOwnership();

  std::uint8_t GetVersion() const { return m_version; }
  WORD GetOwner() const { return m_owner; }
  void SetOwner(WORD w) { m_owner = w; }
  const RWCString& GetTitle() const { return m_title; }
  RWCollectable* GetAttached() const { return m_attached; }
  const RWDlistCollectables* GetList() const { return m_list; }
  const RWHashDictionary* GetDictionary() const { return m_dict; }
  WORD GetStoredCount() const { return m_storedCount; }
  void SetStoredCount(WORD w) { m_storedCount = w; }
  // The annotation count word: the arbitrated number of annotations.
  std::int16_t GetAnnotationCount() const { return static_cast<std::int16_t>(m_storedCount); }
  void SetAnnotationCount(int n) { m_storedCount = static_cast<WORD>(n); }
  // The placeholder flag: 1 for a blank page that holds the position of a
  // page whose contents are still on their way; the first placeholder of
  // one addition lists the further ones.
  WORD IsPlaceholder() const { return m_omWord1; }
  void SetPlaceholder(WORD w) { m_omWord1 = w; }
  RWSlistCollectables* GetPlaceholderList() const { return m_second; }
  CCOSTATE* GetState() const { return m_state; }
  // The scroll origin the page keeps: the page point shown at the top-left
  // of its window (two signed 16-bit values in the first two further
  // words; not stored).
  POINT GetViewOrigin() const {
    return POINT{static_cast<std::int16_t>(m_further[0]), static_cast<std::int16_t>(m_further[1])};
  }
  void SetViewOrigin(POINT pt) {
    m_further[0] = static_cast<WORD>(static_cast<std::int16_t>(pt.x));
    m_further[1] = static_cast<WORD>(static_cast<std::int16_t>(pt.y));
  }

  WORD m_inUse = 1;
  WORD m_removed = 0;
  WORD m_omWord1 = 0;
  WORD m_omWord2 = 0;
  WORD m_undoRecorded = 0;
  std::int16_t m_largestRight = 0;
  std::int16_t m_largestBottom = 0;
  WORD m_further[4] = {0, 0, 0, 0};
  // The page window that shows the page, NULL for none (not stored).
  HWND m_window = nullptr;

 private:
  void destroyOwned();
  void selectAt(std::size_t i);
  // Whether an annotation of the page other than pExcept holds pAnn's id.
  bool idTaken(CCANNOTATION* pAnn, const CCANNOTATION* pExcept) const;

  std::uint8_t m_version = 1;
  WORD m_owner = 0;
  RWCString m_title;
  RWCollectable* m_attached = nullptr;
  RWDlistCollectables* m_list = nullptr;
  RWHashDictionary* m_dict = nullptr;
  CCANNOTATION* m_current = nullptr;
  RWSlistCollectables* m_second = nullptr;
  WORD m_storedCount = 0;
  CCOSTATE* m_state = nullptr;
  CCOBJECTID* m_id = nullptr;
  std::unique_ptr<CCOBJECTID> m_ownedId;  // set only while the page owns m_id
  std::size_t m_cursor = RW_NPOS;         // list position of the current annotation
  bool m_ownsMembers = true;              // false for a shallow copy
};
