// The picture on a page: horizontal bands, each a cachable blob of packed
// picture data, decoded for drawing into a DIB that the default cache
// manager may purge. While band data is travelling, unobtainable or cannot
// be shown, a hatched placeholder with a message is drawn instead. The
// picture stretches to its bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/cache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/classids.h"

// Placeholder statuses and their messages.
inline constexpr int kPictureStatusNone = 0;
inline constexpr int kPictureStatusNoWindow = 1;
inline constexpr int kPictureStatusTransfer = 2;
inline constexpr int kPictureStatusUnavailable = 3;
inline constexpr int kPictureStatusDisplayFailed = 4;
inline constexpr int kPictureStatusNoMemory = 5;
inline constexpr UINT kIdsPictureUnavailable = 802;
inline constexpr UINT kIdsPictureTransfer = 803;
inline constexpr UINT kIdsPictureDisplayFailed = 804;
inline constexpr UINT kIdsPictureNoMemory = 805;

// HoldsBlob's argument that asks whether the picture holds any band.
inline const CCCACHABLEBLOB* const kAnyBlob = reinterpret_cast<const CCCACHABLEBLOB*>(~std::uintptr_t{0});

class CCGRAPHICANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCGRAPHICANNOTATION, kCCGRAPHICANNOTATION)
  // Version, the annotation's part (files of the older layout: the part,
  // then the version), band count, and per band its cachable blob, width,
  // height, x, y and the two reserved words.
  RW_DECLARE_GUTS()
  void children(RWChildren& out) const override;

 public:
  struct Band {
    std::unique_ptr<CCCACHABLEBLOB> blob;
    std::unique_ptr<CDibItem> picture;  // the decoded band
    WORD width = 0;
    WORD height = 0;
    WORD x = 0;
    WORD y = 0;
    DWORD reserved1 = 0;
    DWORD reserved2 = 0;
  };

  CCGRAPHICANNOTATION();
  // Each band again, sharing the source band's blob data.
  CCGRAPHICANNOTATION(const CCGRAPHICANNOTATION& other);
  CCGRAPHICANNOTATION& operator=(const CCGRAPHICANNOTATION&) = delete;
  ~CCGRAPHICANNOTATION() override;

  // Takes the blob over and appends a band; the bounds follow. 1, or 0 with
  // nothing added (the blob stays the caller's).
  int AddBand(CCCACHABLEBLOB* pBlob, WORD wWidth, WORD wHeight, WORD x, WORD y);
  // The OLE annotation's form: no size, the bounds stay.
  int AddBand(CCCACHABLEBLOB* pBlob, DWORD dwReserved1, DWORD dwReserved2);
  int RemoveAllBands();
  // A palette of the band's decoded colours (NULL: the first band); the
  // band is decoded for it when needed and, with bDiscard, purged again.
  HPALETTE CreatePalette(const Band* pBand, BOOL bDiscard);

  void SetObjectId(CCOBJECTID* pId) override;
  void RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary* pBlobIds) override;
  void UnregisterBlobs(RWHashDictionary* pBlobIds) override;
  void RegisterBlobs(RWHashDictionary* pBlobIds) override;
  void RenewBlobIds(RWHashDictionary* pBlobIds) override;
  int CompareTimes(const CCANNOTATION* pOther, const RWCollectableTime* pSince) const override;
  void MoveTo(POINT pt) override;
  SIZE* GetSize(SIZE* pOut) const override;
  int RecalcBounds(WORD wFlag) override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) override;
  HGLOBAL RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) override;
  int Select(WORD bShow) override;
  void InvalidateCache() override;
  // 1 when every band's data is locked, 0 when a lock failed (the locks
  // taken before it stay).
  int LockBlobs() override;
  // The first band's handle lock count; -1 when an unlock failed.
  int UnlockBlobs() override;
  int OnRemove() override;
  void RequestMissingBlobs() override;
  BOOL HoldsBlob(const CCCACHABLEBLOB* pBlob) const override;
  BOOL HasAllBlobData() const override;
  BOOL HasUnobtainableBlobs() const override;
  void SetPage(CCPAGE* pPage) override;
  void SetBlobSource(std::int16_t nIndex) override;
  virtual DWORD GetTotalDataSize() const;
  virtual DWORD GetHeldDataSize() const;
  virtual DWORD GetSourceDataSize() const;

  const std::vector<std::unique_ptr<Band>>& Bands() const { return m_bands; }
  SIZE NaturalSize() const { return SIZE{m_naturalWidth, m_naturalHeight}; }
  int GetStatusShown() const { return m_statusShown; }
  const RECT& GetVacatedArea() const { return m_vacated; }
  std::uint8_t GetGraphicVersion() const { return m_graphicVersion; }

 private:
  void ComputeNaturalSize();
  // The band's picture ready and locked: 0, or the status to show.
  int PrepareBand(Band& band);
  int DecodeBand(Band& band);
  // Draws the bands that meet the target; 0, or the status that stopped it.
  int DrawBands(HDC hdc, const RECT* prcClip, const RECT& r, POINT o);
  int DrawStatus(HDC hdc, int nStatus, const RECT& r, POINT o);
  BOOL MakeStatusPicture(int nStatus);
  HGLOBAL RenderBitmap(DWORD* pcbSize);
  HGLOBAL RenderMetafile(DWORD* pcbSize);

  std::uint8_t m_graphicVersion = 1;
  std::vector<std::unique_ptr<Band>> m_bands;
  LONG m_naturalWidth = 0;
  LONG m_naturalHeight = 0;
  std::unique_ptr<CDibItem> m_statusPicture;
  int m_statusShown = 0;
  WORD m_allData = 0;
  WORD m_unobtainable = 0;
  RECT m_vacated;
};

// Draws rows of a locked packed DIB at pt (w by h) from source offsets
// (sx, sy) counted from its top-left, through the DC's mapping. -1 without
// a DIB or when the source rectangle leaves the DIB; 0 for nothing to draw.
int DrawDibPart(HDC hdc, const void* lpbi, DWORD cbDib, POINT pt, int w, int h, int sx, int sy);
