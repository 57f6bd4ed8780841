// An OLE 1 object on a page. Its native data (the bytes the OLE library
// writes when it saves the object to a stream) is the picture's single
// band, a cachable blob stored and sent like picture data: kind 15 as it
// is, kind 13 packed by the packet compressor. The live object, an
// embedded item, is made when first needed (drawing, activation, the
// clipboard) and loaded from that data.
#pragma once

#include <memory>
#include <string>

#include "notebook/model/gannotat.h"
#include "notebook/model/oledoc.h"

inline constexpr WORD kOleBlobPacked = 13;
inline constexpr WORD kOleBlobPlain = 15;
// Native data of more than this many bytes is offered to the compressor.
inline constexpr DWORD kOlePackThreshold = 1024;

inline constexpr UINT kIdsOleLoadFailed = 741;
inline constexpr UINT kIdsOleSaveFailed = 742;
inline constexpr UINT kIdsOleNoServer = 743;
inline constexpr UINT kIdsOleRegisterFailed = 744;

class CCOLEANNOTATION : public CCGRAPHICANNOTATION {
  RW_DECLARE_COLLECTABLE(CCOLEANNOTATION, kCCOLEANNOTATION)
  // Version, the picture's part (files of the older layout: the part, then
  // the version), native data size, object type, object name. A save
  // captures the native data first when the band list is empty.
  RW_DECLARE_GUTS()

 public:
  CCOLEANNOTATION();
  // Shares the band blob and clones the source's object when it has one.
  CCOLEANNOTATION(const CCOLEANNOTATION& other);
  CCOLEANNOTATION& operator=(const CCOLEANNOTATION&) = delete;
  ~CCOLEANNOTATION() override;

  int ResetState() override;
  int ReleaseResources() override;
  void SetBounds(POINT ptFirst, POINT ptLast) override;
  SIZE* GetSize(SIZE* pOut) const override;
  int RecalcBounds(WORD bUpdatePage) override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  HGLOBAL RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) override;
  int Select(WORD bShow) override;
  int Deselect() override;
  int EndEdit(WORD wFlags) override;
  int LockBlobs() override { return 0; }
  int UnlockBlobs() override { return 0; }
  int Activate() override;

  CEmbeddedItem* GetItem();
  CEmbeddedItem* CreateItem(COleClientItem* pCloneFrom);
  int DeleteItem();
  int SetItem(CEmbeddedItem* pItem);
  CEmbeddedItem* DetachItem();
  BOOL LoadObject();
  // The capture of the native data into the band.
  BOOL SaveObjectData();
  // A new block of the unpacked native data (MmGlobalFreePtr), or NULL.
  void* GetObjectData();
  BOOL InitBounds(HDC hdc, RECT* prc);
  BOOL UpdateBounds(HWND hwnd);
  void DoVerb(int nVerb);
  BOOL IsItemOpen();
  BOOL IsItemValid() const;
  int CloseItem(BOOL bUpdate);
  int ReleaseItem();

  // The item as it is, without loading.
  CEmbeddedItem* PeekItem() const { return m_item.get(); }
  const std::string& GetObjectName() const { return m_name; }
  WORD GetObjectType() const { return m_type; }
  DWORD GetNativeSize() const { return m_nativeSize; }
  const RECT& GetObjectBounds() const { return m_objectBounds; }
  const RECT& GetPictureRect() const { return m_pictureRect; }
  WORD IsListed() const { return m_listed; }
  WORD IsLoadFailureShown() const { return m_loadFailureShown; }
  WORD IsDrawFailureShown() const { return m_drawFailureShown; }

  // The item's destructor: the item is gone.
  void ForgetItem() { static_cast<void>(m_item.release()); }

 private:
  // Enters the captured band's blob in its meeting's id dictionary.
  void RegisterCapturedBand();
  void EnterList();
  void LeaveList();
  // The device size of the object bounds for the DC.
  RECT DeviceSize(HDC hdc, const RECT& bounds) const;
  // Native data as it will be stored, with its kind; false on failure.
  bool PackNative(void* plain, DWORD size, void** ppStored, DWORD* pStored, WORD* pKind);

  std::uint8_t m_oleVersion = 1;
  std::unique_ptr<CEmbeddedItem> m_item;
  std::string m_name;
  WORD m_type = 0;
  DWORD m_nativeSize = 0;
  RECT m_objectBounds{};
  RECT m_pictureRect{};
  WORD m_listed = 0;
  WORD m_loadFailureShown = 0;
  WORD m_drawFailureShown = 0;
};
