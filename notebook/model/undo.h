// Undo records of deletions: what the object manager keeps to undo the last
// deletion of pages or annotations. Never stored or sent (the base guts).
#pragma once

#include <cstdint>
#include <memory>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"

class CObjectManager;
class CCMEETING;
class COmServices;

// Menu texts of the Undo command (string ids).
inline constexpr int kUndoMenuNone = -2;
inline constexpr int kUndoMenuDeletePage = 884;        // "&Undo Delete Page\tCtrl+Z"
inline constexpr int kUndoMenuDeleteAnnotation = 882;  // "&Undo Delete Annotation\tCtrl+Z"

class CCUNDOACTION : public RWCollectable {
  RW_DECLARE_COLLECTABLE(CCUNDOACTION, kCCUNDOACTION)

  CCUNDOACTION() = default;
  CCUNDOACTION(CObjectManager* pOm, BOOL bPrivate) : m_om(pOm), m_private(bPrivate) {}

  // 0 done, -1 failed.
  virtual std::int16_t Undo() { return -1; }
  virtual int GetMenuTextId() const { return kUndoMenuNone; }
  virtual void ReleaseObject() {}
  virtual BOOL MatchesId(const CCOBJECTID*) const { return FALSE; }
  virtual void OnPageInserted(CCPAGE*, int, BOOL) {}
  virtual void OnPageRemoved(CCPAGE*, int, BOOL) {}
  virtual WORD GetObjectState() const { return 0; }

  std::uint8_t GetVersion() const { return m_version; }
  CObjectManager* GetObjectManager() const { return m_om; }
  BOOL IsPrivate() const { return m_private; }

 private:
  std::uint8_t m_version = 1;
  CObjectManager* m_om = nullptr;
  BOOL m_private = FALSE;
};

class CCUNDODELETEPAGE : public CCUNDOACTION {
  RW_DECLARE_COLLECTABLE(CCUNDODELETEPAGE, kCCUNDODELETEPAGE)

  CCUNDODELETEPAGE() = default;
  // Keeps the page (not owned) and its position, and a copy of pPageId.
  CCUNDODELETEPAGE(CObjectManager* pOm, CCPAGE* pPage, int nPos, const CCOBJECTID* pPageId,
                   BOOL bPrivate);
  CCUNDODELETEPAGE(const CCUNDODELETEPAGE& other);

  std::int16_t Undo() override;
  int GetMenuTextId() const override { return kUndoMenuDeletePage; }
  void ReleaseObject() override;
  BOOL MatchesId(const CCOBJECTID* pId) const override;
  void OnPageInserted(CCPAGE* pPage, int nPos, BOOL bPrivate) override;
  void OnPageRemoved(CCPAGE* pPage, int nPos, BOOL bPrivate) override;
  WORD GetObjectState() const override;

  CCPAGE* GetPage() const { return m_page; }
  int GetPosition() const { return m_pos; }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }

 private:
  std::int16_t PutBack(COmServices& om);
  void GiveBack(COmServices& om);
  std::int16_t UndoPublicBlank();

  CCPAGE* m_page = nullptr;
  int m_pos = 0;
  std::unique_ptr<CCOBJECTID> m_pageId;
};

class CCUNDODELETEANNOTATION : public CCUNDOACTION {
  RW_DECLARE_COLLECTABLE(CCUNDODELETEANNOTATION, kCCUNDODELETEANNOTATION)

  CCUNDODELETEANNOTATION() = default;
  // pIdSource must have an id: the annotation that stands in pAnn's place.
  CCUNDODELETEANNOTATION(CObjectManager* pOm, const CCOBJECTID* pPageId,
                         CCANNOTATION* pIdSource, CCANNOTATION* pAnn, BOOL bPrivate);
  CCUNDODELETEANNOTATION(const CCUNDODELETEANNOTATION& other);

  std::int16_t Undo() override;
  int GetMenuTextId() const override { return kUndoMenuDeleteAnnotation; }
  void ReleaseObject() override;
  WORD GetObjectState() const override;

  CCANNOTATION* GetAnnotation() const { return m_ann; }
  const CCOBJECTID* GetPageId() const { return m_pageId.get(); }
  const CCOBJECTID* GetAnnotationId() const { return m_annId.get(); }

 private:
  std::unique_ptr<CCOBJECTID> m_pageId;
  std::unique_ptr<CCOBJECTID> m_annId;
  CCANNOTATION* m_ann = nullptr;
};
