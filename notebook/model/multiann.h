// A group of annotations treated as one: the page window's selection of
// several annotations (selected, moved and dragged together, copied to the
// clipboard as one picture) and copies of such a selection. Its bounds are
// the union of its members' bounds, and nearly every annotation operation
// is passed on to the members. A group is a working object of the editor:
// its persistent forms are empty, so it never reaches a meeting file or a
// participant as a group.
#pragma once

#include <memory>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "platform/kit/rwcoll.h"

// Clipboard formats a group renders itself.
inline constexpr UINT kMultiCfBitmap = 2;
inline constexpr UINT kMultiCfMetafilePict = 3;

class CCMULTIANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCMULTIANNOTATION, kCCMULTIANNOTATION)

  CCMULTIANNOTATION();
  // Owns copies of the source's members, which its holder destroys with
  // DeleteMembers.
  CCMULTIANNOTATION(const CCMULTIANNOTATION& other);
  CCMULTIANNOTATION& operator=(const CCMULTIANNOTATION&) = delete;
  // Deletes the list, never the members.
  ~CCMULTIANNOTATION() override;

  // A group writes and reads nothing: no version, no base part, no members.
  void saveGuts(RWvostream&) const override {}
  void saveGuts(RWFile&) const override {}
  void restoreGuts(RWvistream&) override {}
  void restoreGuts(RWFile&) override {}

  // ---------------------------------------------------------- members
  // Membership is by identity. The walking operations set the current
  // member to the one they answer; NULL leaves it alone.
  int GetCount() const;
  BOOL IsMember(const CCANNOTATION* pAnn) const;
  CCANNOTATION* GetFirstMember();
  CCANNOTATION* GetLastMember();
  CCANNOTATION* GetPrevMember();
  CCANNOTATION* GetNextMember();
  CCANNOTATION* GetMember(int nIndex);
  // Appends and unites its bounds into the group's; -1 for NULL or the
  // group itself.
  int AddMember(CCANNOTATION* pAnn);
  // Takes it out (not deleted) and recomputes the bounds; -1 when it was no
  // member.
  int RemoveMember(CCANNOTATION* pAnn);
  // Empties the list (members not deleted); the bounds become empty.
  int RemoveAllMembers();
  // With an annotation the bounds grow over its bounds; with NULL they are
  // recomputed from all members. 1.
  int UniteBounds(const CCANNOTATION* pAnn);

  WORD MembersFollow() const { return m_membersFollow; }
  std::uint8_t GetGroupVersion() const { return m_groupVersion; }
  WORD GetCurrentMember() const { return m_current; }

  // ---------------------------------------------------------- forwarded operations
  // Members get fresh ids, then the group keeps pId.
  void SetObjectId(CCOBJECTID* pId) override;
  void RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterBlobs(RWHashDictionary* pBlobIds) override;
  void RegisterBlobs(RWHashDictionary* pBlobIds) override;
  void RenewBlobIds(RWHashDictionary* pBlobIds) override;
  // Destroys the members and empties the list.
  int DeleteMembers() override;
  // Moves the members (when they follow) by the group's displacement.
  void MoveTo(POINT pt) override;
  int RecalcBounds(WORD wFlag) override;
  BOOL PtInBounds(POINT pt) const override;
  BOOL HitTest(POINT pt) const override;
  // The member's answer in a group of one, else 0.
  HCURSOR HitTestHandles(POINT pt) const override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) override;
  int DrawDirect(HDC hdc) override;
  // 0xFFFF unless selected.
  WORD SetHandlesShown(WORD bShown) override;
  int ShowHandles(HDC hdc, const POINT* pOffset) override;
  int RefreshHandles(HDC hdc, const POINT* pOffset) override;
  int HideHandles(HDC hdc, const POINT* pOffset) override;
  // Formats 2 and 3 as one picture of all members (1 for a NULL size
  // pointer: the format can be rendered); others from a lone member.
  HGLOBAL RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) override;
  int Deselect() override;
  WORD SetStateFlags(WORD wBits) override;
  WORD ClearStateFlags(WORD wBits) override;
  void InvalidateCache() override;
  int OnRemove() override;
  BOOL HasAllBlobData() const override;
  BOOL HasUnobtainableBlobs() const override;
  void SetPage(CCPAGE* pPage) override;
  void SetBlobSource(std::int16_t nIndex) override;

  // ---------------------------------------------------------- group operations
  // Every member's frame drag, stopping at a member that answers -1; 0 when
  // every member's rubber band took the step, else -1. -1 unless selected.
  virtual int BeginRubberBand(HDC hdc, const POINT* pOffset);
  virtual int TrackRubberBand(HDC hdc, const POINT* pOffset);
  virtual int EndRubberBand(HDC hdc, const POINT* pOffset);
  // Marks the group selected and selects every member; -1 when any refused.
  virtual int SelectMembers();

 private:
  CCANNOTATION* At(std::size_t i) const;
  template <class F>
  void ForEach(F f) const;
  // f(member) for each member until one answers -1; the last answer, 0
  // for an empty group.
  template <class F>
  int UntilFailure(F f) const;
  // Whether pred(member) holds for some member.
  template <class F>
  bool AnyMember(F pred) const;
  template <class F>
  int RubberBandStep(F step);
  void SetGroupBounds(const RECT& r);
  HGLOBAL RenderBitmap(DWORD* pcbSize);
  HGLOBAL RenderMetafile(DWORD* pcbSize);

  WORD m_membersFollow = 1;
  std::uint8_t m_groupVersion = 1;
  WORD m_current = 0;
  std::unique_ptr<RWSlistCollectables> m_members;
};
