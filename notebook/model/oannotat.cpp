/*
 * Keeps an embedded OLE object in two forms: a live item in m_item and its native data in a blob
 * band. GetItem returns the live item and has LoadObject rebuild it from the band when there is
 * none; SaveObjectData goes the other way, and saving calls it when no band is held. Both
 * directions use MemoryStream to let the OLE library read or write a global block. The annotation
 * enters the OLE document's list when it takes an item and leaves it before it is destroyed. Two
 * flags remember that a load or draw failure was reported, so repainting does not repeat the
 * message.
 */
#include "notebook/model/oannotat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/compress.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "platform/afx/afxscope.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/user/clipboard.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"

namespace {

constexpr const char* kModule = "oannotat";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42
constexpr UINT kReportStyle = MB_SYSTEMMODAL | MB_ICONEXCLAMATION;
constexpr std::size_t kMaxObjectName = 255;

// Native data between a global block and the OLE library. Reading: count
// is what is left to read. Writing: count is the block's capacity, which
// grows to what is written.
struct MemoryStream {
  // Must stay the first member: Of turns the library's stream pointer back into the MemoryStream
  // by a plain cast, which holds only while both share an address.
  OLESTREAM stream;
  // The stream points at this table inside the same object, so a copy would still use the
  // original's table; hence the deleted copy operations.
  OLESTREAMVTBL table;
  // Not freed by this struct. Whoever sets it frees it, using the current value, as Put may
  // replace it.
  BYTE* block = nullptr;
  DWORD count = 0;
  DWORD position = 0;

  MemoryStream() {
    table.Get = &Get;
    table.Put = &Put;
    stream.lpstbl = &table;
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  static MemoryStream* Of(LPOLESTREAM s) { return reinterpret_cast<MemoryStream*>(s); }
  static DWORD Get(LPOLESTREAM s, void* buf, DWORD cb) {
    MemoryStream* m = Of(s);
    // A read past the end is cut short: with 10 bytes left, a request for 16 returns 10 and the
    // next one returns 0.
    const DWORD n = std::min(cb, m->count);
    if (n > 0) std::memcpy(buf, m->block + m->position, n);
    m->position += n;
    m->count -= n;
    return n;
  }
  static DWORD Put(LPOLESTREAM s, const void* buf, DWORD cb) {
    MemoryStream* m = Of(s);
    // Added in 64 bits so that the sum cannot wrap. Position 0xFFFFFFF0 plus 0x20 gives
    // 0x100000010, which is refused, where 32 bits would give 0x10 and pass as fitting.
    const std::uint64_t end = std::uint64_t{m->position} + cb;
    if (end > 0xFFFFFFFFu) return 0;
    if (end > m->count) {
      void* grown = MmGlobalReAllocPtr(m->block, static_cast<DWORD>(end), kBlockFlags, 0);
      // The old block and count are left in place on failure, so the owner can still free the
      // block. A return of 0 tells the library that the write failed.
      if (grown == nullptr) return 0;
      m->block = static_cast<BYTE*>(grown);
      m->count = static_cast<DWORD>(end);
    }
    if (cb > 0) std::memcpy(m->block + m->position, buf, cb);
    m->position += cb;
    return cb;
  }
};

// The task's wait cursor for one scope.
class WaitCursor {
 public:
  WaitCursor() { OleBeginWaitCursor(); }
  ~WaitCursor() { OleEndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

void ShowOleMessage(UINT id) { static_cast<void>(AppMessageBox(id, kAppDefaultCaption, kReportStyle)); }

}  // namespace

RW_DEFINE_COLLECTABLE(CCOLEANNOTATION)
RW_DEFINE_GUTS(CCOLEANNOTATION)

// ---------------------------------------------------------------- construction

CCOLEANNOTATION::CCOLEANNOTATION() = default;

CCOLEANNOTATION::CCOLEANNOTATION(const CCOLEANNOTATION& other)
    : CCGRAPHICANNOTATION(other),
      m_type(other.m_type),
      m_nativeSize(other.m_nativeSize),
      m_objectBounds(other.m_objectBounds),
      m_pictureRect(other.m_pictureRect) {
  // m_name is not among the initialisers: a clone reads its own from the new item, and a copy
  // without a live item keeps an empty name, for which LoadObject asks for a unique one.
  if (other.m_item && CreateItem(other.m_item.get()) != nullptr) {
    try {
      m_name = m_item->GetName();
    } catch (const CException&) {
      m_name.clear();
    }
    SetBoundsRect(*other.GetBounds());
  }
}

CCOLEANNOTATION::~CCOLEANNOTATION() {
  // The document's list was given this object's address, so the entry has to go before the object
  // does. Both calls do nothing when there is no item or no entry.
  static_cast<void>(DeleteItem());
  LeaveList();
}

// ---------------------------------------------------------------- persistent form

template <class Medium>
void CCOLEANNOTATION::saveFields(Medium& m) const {
  // The native data is captured before the first save; a capture that
  // fails makes the save fail rather than leave the fields out.
  if (!HoldsBlob(kAnyBlob)) {
    // Saving is const to its callers, but capturing the native data changes the bands, the type,
    // the name and the size, hence the cast.
    auto* self = const_cast<CCOLEANNOTATION*>(this);
    if (!self->SaveObjectData()) AfxThrowFileException(GutsIsStream<Medium> ? CFileException::generic : CFileException::diskFull);
    self->RegisterCapturedBand();
  }
  // The order written here, version, base part, native size, type, name, is the order
  // restoreFields reads in its version-first layout. A change to one needs the same change in the
  // other.
  m.put(m_oleVersion);
  CCGRAPHICANNOTATION::saveGuts(m);
  m.put(m_nativeSize).put(m_type).put(RWCString(m_name));
  GutsSaved(m);
}

template <class Medium>
void CCOLEANNOTATION::restoreFields(Medium& m) {
  // Two layouts exist, with the version before or after the base part, and exactly one of the two
  // conditional reads runs. Reading it in the wrong place would shift all that follows.
  const bool versionFirst = GutsNewLayout(m);
  if (versionFirst) m.get(m_oleVersion);
  GutsRestored(m);
  CCGRAPHICANNOTATION::restoreGuts(m);
  if (!versionFirst) m.get(m_oleVersion);
  RWCString name;
  m.get(m_nativeSize).get(m_type).get(name);
  GutsRestored(m);
  // Values from outside are checked before use. A zero byte inside the name is refused because
  // LoadObject passes the name on as a C string, which would end there.
  if (m_type > OT_STATIC || name.length() > kMaxObjectName || std::memchr(name.data(), 0, name.length()) != nullptr)
    AfxThrowFileException(GutsReadCause(m));
  m_name.assign(name.data(), name.length());
  DisplayState() |= 0x01;
}

void CCOLEANNOTATION::RegisterCapturedBand() {
  // SaveObjectData also succeeds when there is no live object, and then there may be no band to
  // register.
  if (Bands().empty()) return;
  COmServices* om = OmGetServices();
  RWHashDictionary* dict = om != nullptr ? om->GetIdDictionary(IsPrivate() ? 1 : 0) : nullptr;
  // A band that cannot be registered makes the save fail, in the same way as a failed capture.
  if (dict != nullptr && Bands().front()->blob->Register(dict) == nullptr)
    AfxThrowFileException(CFileException::generic);
}

// ---------------------------------------------------------------- the list

void CCOLEANNOTATION::EnterList() {
  // Keeps the annotation to one entry, though ResetState, CreateItem and SetItem all call this. If
  // there is no document or it refuses, the flag stays 0 and the next call tries again.
  if (m_listed != 0) return;
  COleDoc* doc = OleGetDocument();
  if (doc != nullptr && doc->AddAnnotation(this) == 0) m_listed = 1;
}

void CCOLEANNOTATION::LeaveList() {
  if (m_listed == 0) return;
  if (COleDoc* doc = OleGetDocument()) static_cast<void>(doc->RemoveAnnotation(this));
  m_listed = 0;
}

int CCOLEANNOTATION::ResetState() {
  EnterList();
  // With the flags cleared, Draw tries to load the object again and a new failure is reported
  // again.
  m_loadFailureShown = 0;
  m_drawFailureShown = 0;
  return CCGRAPHICANNOTATION::ResetState();
}

int CCOLEANNOTATION::ReleaseResources() {
  LeaveList();
  static_cast<void>(CCGRAPHICANNOTATION::ReleaseResources());
  return 1;
}

// ---------------------------------------------------------------- the item

CEmbeddedItem* CCOLEANNOTATION::GetItem() {
  // An item can exist without an object; LoadObject then fills that same item, because CreateItem
  // returns the one already there.
  if (m_item && m_item->GetObject() != nullptr) return m_item.get();
  return LoadObject() ? m_item.get() : nullptr;
}

CEmbeddedItem* CCOLEANNOTATION::CreateItem(COleClientItem* pCloneFrom) {
  // An existing item is returned as it is and pCloneFrom is ignored.
  if (m_item) return m_item.get();
  bool ok = false;
  try {
    m_item = std::make_unique<CEmbeddedItem>(OleGetDocument(), this);
    EnterList();
    ok = pCloneFrom == nullptr || m_item->CloneFrom(static_cast<CEmbeddedItem*>(pCloneFrom));
  } catch (const CException&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) return m_item.get();
  // The flag is raised before the item is destroyed, so that code reached during its release can
  // tell that it is going.
  if (m_item) m_item->m_flags |= kItemReleasing;
  LeaveList();
  m_item.reset();
  return nullptr;
}

int CCOLEANNOTATION::DeleteItem() {
  if (!m_item) return 1;
  m_item->m_flags |= kItemReleasing;
  m_item.reset();
  return 1;
}

int CCOLEANNOTATION::SetItem(CEmbeddedItem* pItem) {
  if (m_item && m_item.get() != pItem) {
    if (m_item->GetObject() != nullptr && OleQueryOpen(m_item->GetObject()) == OLE_OK) return 1;
    static_cast<void>(DeleteItem());
  }
  // Matters when pItem is the item already held: reset on the same pointer would delete it, so
  // ownership is let go first. A different old item is gone by now.
  static_cast<void>(m_item.release());
  m_item.reset(pItem);
  if (pItem == nullptr) return 0;
  pItem->SetOwner(this);
  EnterList();
  return 1;
}

CEmbeddedItem* CCOLEANNOTATION::DetachItem() {
  LeaveList();
  // The item is handed over alive and the caller owns it, so the releasing flag is not set.
  return m_item.release();
}

BOOL CCOLEANNOTATION::IsItemOpen() {
  // Looks at m_item directly instead of calling GetItem, so that merely asking never loads the
  // object.
  if (!m_item || m_item->GetObject() == nullptr) return FALSE;
  return m_item->QueryOpen();
}

BOOL CCOLEANNOTATION::IsItemValid() const { return m_item && m_item->IsValid() ? TRUE : FALSE; }

int CCOLEANNOTATION::CloseItem(BOOL bUpdate) {
  if (!m_item) return 1;
  // The item is deleted whatever the close answered; the result only tells the caller how closing
  // went.
  const int result = m_item->CloseObject(kItemClosing, bUpdate);
  static_cast<void>(DeleteItem());
  return result;
}

int CCOLEANNOTATION::ReleaseItem() {
  if (!m_item) return 1;
  // Unlike CloseItem, this marks the item before closing and closes it without an update.
  m_item->m_flags |= kItemReleasing;
  const int result = m_item->CloseObject(kItemClosingNoUpdate, FALSE);
  static_cast<void>(DeleteItem());
  return result;
}

// ---------------------------------------------------------------- native data

bool CCOLEANNOTATION::PackNative(void* plain, DWORD size, void** ppStored, DWORD* pStored, WORD* pKind) {
  // The block is as large as the plain data, so the packed form is used only if it fits in that
  // size. The caller owns the block it gets back and still owns plain.
  void* b = MmGlobalAllocPtr(kBlockFlags, size, 0);
  if (b == nullptr) return false;
  *pKind = kOleBlobPlain;
  *pStored = size;
  DWORD packed = 0;
  if (size > kOlePackThreshold) packed = CompressBlock(b, size, plain, size);
  if (packed != 0) {
    *pKind = kOleBlobPacked;
    *pStored = packed;
    // If shrinking fails, the larger block is kept; the stored size already says how much of it
    // counts.
    if (void* smaller = MmGlobalReAllocPtr(b, packed, kBlockFlags, 0)) b = smaller;
  } else {
    std::memcpy(b, plain, size);
  }
  *ppStored = b;
  return true;
}

BOOL CCOLEANNOTATION::SaveObjectData() {
  // With no live object there is nothing newer than the band, so this counts as success.
  if (!m_item || m_item->GetObject() == nullptr) return TRUE;
  WaitCursor wait;
  DWORD size = 0;
  if (OleQuerySize(m_item->GetObject(), &size) != OLE_OK) return FALSE;
  MemoryStream ms;
  // At least one byte is asked for, so that an object reporting size 0 still gets a block, while
  // count keeps the reported size.
  ms.block = static_cast<BYTE*>(MmGlobalAllocPtr(kBlockFlags, std::max<DWORD>(size, 1), 0));
  if (ms.block == nullptr) return FALSE;
  // Captures ms by reference: Put may have moved the block, and the one to free is the block held
  // at the end.
  CScopeExit freeA([&ms] { static_cast<void>(MmGlobalFreePtr(ms.block)); });
  ms.count = size;
  WORD type = 0;
  std::string name;
  try {
    type = static_cast<WORD>(m_item->QueryType());
    name = m_item->GetName();
    m_item->SaveToStream(&ms.stream);
  } catch (const CException&) {
    ShowOleMessage(kIdsOleSaveFailed);
    return FALSE;
  }
  // This is the capacity, not the write position. If 100 bytes were announced and 120 written, it
  // is 120; if 80 were written, it is 100 and the tail keeps the zeros it was allocated with.
  const DWORD nativeSize = ms.count;
  void* stored = nullptr;
  DWORD storedSize = 0;
  WORD kind = kOleBlobPlain;
  if (!PackNative(ms.block, nativeSize, &stored, &storedSize, &kind)) return FALSE;
  // The fields and the old band are replaced only now, when the new data is complete, so any
  // earlier failure leaves the previous capture intact.
  m_type = type;
  m_name = name;
  m_nativeSize = nativeSize;
  RemoveAllBands();
  auto blob = std::make_unique<CCCACHABLEBLOB>(kind, storedSize, stored);
  blob->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  if (AddBand(blob.get(), DWORD{0}, DWORD{0}) == 0) AppFatalError(2, kAppPromptInternal, kModule, 0);
  // The band list holds the blob once AddBand has succeeded; the smart pointer must let go or it
  // would be deleted twice.
  static_cast<void>(blob.release());
  return TRUE;
}

// Returns a new block of exactly m_nativeSize plain bytes, which the caller frees, or null on any
// failure.
void* CCOLEANNOTATION::GetObjectData() {
  if (Bands().empty() || m_nativeSize == 0) return nullptr;
  CCCACHABLEBLOB& blob = *Bands().front()->blob;
  // A size that the band cannot hold is refused before anything is taken.
  const bool packed = blob.GetKind() == kOleBlobPacked;
  if (packed ? m_nativeSize > kBlobMaxTotalSize : m_nativeSize > blob.GetTotalSize()) return nullptr;
  void* block = nullptr;
  bool ok = false;
  try {
    const void* data = blob.LockData();
    if (data != nullptr) {
      const DWORD held = blob.GetTotalSize();
      // Nor is room made for a size that the packed codes cannot stand for.
      if (!packed || m_nativeSize <= PacketMostUnpacked(data, held))
        block = MmGlobalAllocPtr(kBlockFlags, m_nativeSize, 0);
      if (block != nullptr && packed) {
        // Data from a peer or a file that unpacks to another length is a
        // load failure, not a fault of this program.
        ok = DecompressBlock(block, m_nativeSize, data, held) == m_nativeSize;
      } else if (block != nullptr && held >= m_nativeSize) {
        // A plain band may be longer than the native size; the excess is ignored.
        std::memcpy(block, data, m_nativeSize);
        ok = true;
      }
      // Reached whether or not a block was had or the data unpacked, so a successful lock is
      // paired with its unlock.
      static_cast<void>(blob.UnlockData(FALSE));
    }
  } catch (const CException&) {
    ok = false;
  }
  if (!ok) {
    if (block != nullptr) static_cast<void>(MmGlobalFreePtr(block));
    return nullptr;
  }
  return block;
}

BOOL CCOLEANNOTATION::LoadObject() {
  // Data that is missing or incomplete is no load failure: no message appears and the failure flag
  // stays clear, so a later call can succeed.
  if (Bands().empty() || !HasAllBlobData()) return FALSE;
  WaitCursor wait;
  void* data = GetObjectData();
  bool ok = false;
  if (data != nullptr) {
    MemoryStream ms;
    ms.block = static_cast<BYTE*>(data);
    ms.count = m_nativeSize;
    try {
      DisplayState() |= 0x01;
      if (CreateItem(nullptr) != nullptr) {
        m_item->LoadFromStream(&ms.stream, m_type, m_name.empty() ? CEmbeddedItem::GetUniqueName() : m_name.c_str());
        static_cast<void>(UpdateBounds(GetWindow()));
        ok = true;
      }
    } catch (const CException&) {
      ok = false;
    }
    // A half-loaded item must not stay behind, or GetItem might hand it out as if it were
    // complete.
    if (!ok) static_cast<void>(DeleteItem());
    static_cast<void>(MmGlobalFreePtr(data));
  }
  if (!ok && m_loadFailureShown == 0) {
    ShowOleMessage(kIdsOleLoadFailed);
    m_loadFailureShown = 1;
  }
  return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------- geometry

RECT CCOLEANNOTATION::DeviceSize(HDC hdc, const RECT& b) const {
  // An object without bounds gets a default of 120 by 100 device units, so that it does not
  // vanish.
  if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) return RECT{0, 0, 120, 100};
  const int dpiX = hdc != nullptr ? GetDeviceCaps(hdc, LOGPIXELSX) : 96;
  const int dpiY = hdc != nullptr ? GetDeviceCaps(hdc, LOGPIXELSY) : 96;
  // There are 2540 hundredths of a millimetre in an inch. At 96 dots per inch a width of 1000
  // gives 96 * 1000 / 2540, rounded to 38. Heights are negated because y runs upwards in the
  // object's bounds: a bottom of -1000 also gives 38.
  return RECT{0, 0, MulDiv(dpiX, b.right - b.left, 2540), MulDiv(dpiY, -(b.bottom - b.top), 2540)};
}

BOOL CCOLEANNOTATION::InitBounds(HDC hdc, RECT* prc) {
  if (prc == nullptr) return FALSE;
  BOOL found = FALSE;
  if (IsItemValid()) found = m_item->QueryBounds(prc);
  if (!found) {
    // 1000 x 1000 hundredths of a millimetre, y upwards as the object's
    // own bounds run, so that the height comes out positive.
    *prc = RECT{0, 0, 1000, -1000};
  }
  // Set from the default as well, so the three rectangles agree even when FALSE is returned.
  m_objectBounds = *prc;
  m_pictureRect = DeviceSize(hdc, m_objectBounds);
  SetBoundsRect(RECT{0, 0, m_pictureRect.right, m_pictureRect.bottom});
  return found;
}

BOOL CCOLEANNOTATION::UpdateBounds(HWND hwnd) {
  if (!IsItemValid()) return FALSE;
  RECT r{};
  if (!m_item->QueryBounds(&r)) return FALSE;
  // FALSE stands for an unchanged size as well as for a failed query; TRUE means that the
  // picture's size was renewed. The annotation's own bounds are left alone in both cases.
  if (std::memcmp(&r, &m_objectBounds, sizeof r) == 0) return FALSE;
  CClientDC dc(hwnd);
  m_pictureRect = DeviceSize(dc.GetSafeHdc(), r);
  m_objectBounds = r;
  return TRUE;
}

void CCOLEANNOTATION::SetBounds(POINT ptFirst, POINT ptLast) {
  try {
    CCGRAPHICANNOTATION::SetBounds(ptFirst, ptLast);
  } catch (const CException&) {
    MessageBeep(0x10);
  }
}

SIZE* CCOLEANNOTATION::GetSize(SIZE* pOut) const {
  // The object's natural size, which can differ from the bounds after the annotation was resized.
  if (pOut != nullptr) *pOut = SIZE{m_pictureRect.right - m_pictureRect.left, m_pictureRect.bottom - m_pictureRect.top};
  return pOut;
}

int CCOLEANNOTATION::RecalcBounds(WORD bUpdatePage) {
  if (bUpdatePage != 0 && GetPage() != nullptr) RecalcPageExtent();
  return 1;
}

// ---------------------------------------------------------------- drawing

int CCOLEANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  if (!HasAllBlobData()) return CCGRAPHICANNOTATION::Draw(hdc, prcClip);
  if (hdc == nullptr) return -1;
  // State is saved only when a clip is applied, since the clip has to be undone before returning;
  // 0 means that there is nothing to restore.
  const int saved = prcClip != nullptr ? SaveDC(hdc) : 0;
  if (prcClip != nullptr) IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  const RECT b = *GetBounds();
  bool drawn = false;
  bool setDrawing = false;
  CEmbeddedItem* item = nullptr;
  try {
    // After a reported failure the load is not tried again at each repaint; ResetState lifts this.
    if (m_loadFailureShown == 0) item = GetItem();
    if (item != nullptr) {
      PatBlt(hdc, b.left, b.top, b.right - b.left, b.bottom - b.top, WHITENESS);
      // The item is already being drawn further up the call stack. Starting again would nest, so
      // this call counts as drawn and skips the inversion below.
      if ((item->m_flags & kItemDrawing) != 0) {
        drawn = true;
      } else {
        item->m_flags |= kItemDrawing;
        setDrawing = true;
        drawn = item->Draw(hdc, &b) != FALSE;
      }
    }
  } catch (const COleException& e) {
    if (m_item && m_drawFailureShown == 0) {
      static_cast<void>(m_item->ReportError(e.m_status));
      m_drawFailureShown = 1;
    }
  } catch (const CException&) {
  }
  // Only the call that raised the flag lowers it, and m_item is tested again because the item may
  // have gone during the drawing.
  if (setDrawing && m_item) m_item->m_flags &= ~kItemDrawing;
  // An object that could not be drawn shows as an inverted rectangle, so its place stays visible.
  if (!drawn) PatBlt(hdc, b.left, b.top, b.right - b.left, b.bottom - b.top, DSTINVERT);
  if (saved != 0) RestoreDC(hdc, saved);
  // A failed picture still answers 1: a group stops drawing at -1, and one bad object should not
  // hide the members after it.
  return 1;
}

// ---------------------------------------------------------------- clipboard

HGLOBAL CCOLEANNOTATION::RenderClipboardFormat(DWORD* pcbSize, UINT nFormat) {
  const auto none = [pcbSize]() -> HGLOBAL {
    if (pcbSize != nullptr) *pcbSize = 0;
    return nullptr;
  };
  if (MmIsFatal() || MmIsRecovering()) return none();
  CEmbeddedItem* item = GetItem();
  if (item == nullptr) return none();
  bool offered = false;
  // The enumeration starts from 0 and each format leads to the next until 0 comes back.
  for (UINT f = OleEnumFormats(item->GetObject(), 0); f != 0 && !offered; f = OleEnumFormats(item->GetObject(), f))
    offered = f == nFormat;
  if (pcbSize == nullptr) return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(offered ? 1 : 0));
  if (!offered) return nullptr;
  HANDLE data = nullptr;
  const OLESTATUS s = OleGetData(item->GetObject(), nFormat, &data);
  if (s != OLE_OK) {
    // A format the object cannot deliver is refused silently; other errors are reported to the
    // user.
    if (s != OLE_ERROR_FORMAT) static_cast<void>(item->ReportError(s));
    return nullptr;
  }
  HGLOBAL copy = nullptr;
  if (nFormat == CF_METAFILEPICT) {
    const auto* pict = static_cast<const METAFILEPICT*>(GlobalLock(static_cast<HGLOBAL>(data)));
    if (pict == nullptr) return nullptr;
    // Copied out so that the block can be unlocked before the metafile is duplicated.
    const METAFILEPICT source = *pict;
    GlobalUnlock(static_cast<HGLOBAL>(data));
    // The structure holds only a handle, so copying its bytes would leave two owners of one
    // metafile.
    HMETAFILE mf = CopyMetaFile(source.hMF, nullptr);
    copy = mf != nullptr ? GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT)) : nullptr;
    if (copy == nullptr) {
      if (mf != nullptr) DeleteMetaFile(mf);
      return nullptr;
    }
    *static_cast<METAFILEPICT*>(GlobalLock(copy)) = METAFILEPICT{source.mm, source.xExt, source.yExt, mf};
    GlobalUnlock(copy);
  } else if (nFormat == CF_BITMAP) {
    return nullptr;  // the objects here render no bitmaps
  } else {
    // A block of bytes (CF_TEXT and the OLE formats).
    const DWORD n = GlobalSize(static_cast<HGLOBAL>(data));
    copy = GlobalAlloc(GMEM_MOVEABLE, n);
    const void* src = GlobalLock(static_cast<HGLOBAL>(data));
    void* dst = copy != nullptr ? GlobalLock(copy) : nullptr;
    if (src != nullptr && dst != nullptr) std::memcpy(dst, src, n);
    if (dst != nullptr) GlobalUnlock(copy);
    if (src != nullptr) GlobalUnlock(static_cast<HGLOBAL>(data));
    // Either lock may have failed; the new block is then freed, while the object's data is left to
    // the library.
    if (src == nullptr || dst == nullptr) {
      if (copy != nullptr) GlobalFree(copy);
      return nullptr;
    }
  }
  *pcbSize = GlobalSize(copy);
  return copy;
}

// ---------------------------------------------------------------- selection and editing

int CCOLEANNOTATION::Select(WORD bShow) { return CCGRAPHICANNOTATION::Select(bShow); }

int CCOLEANNOTATION::Deselect() { return CCGRAPHICANNOTATION::Deselect(); }

int CCOLEANNOTATION::EndEdit(WORD wFlags) {
  static_cast<void>(ClearStateFlags(wFlags));
  // Ending an open session drops the live item, and the next GetItem builds it again from the
  // band. DeleteItem answers 1 in both its cases, so the result is 0.
  if ((wFlags & kAnnOleOpen) != 0) return DeleteItem() != 0 ? 0 : -1;
  return 0;
}

// ---------------------------------------------------------------- verbs

void CCOLEANNOTATION::DoVerb(int nVerb) {
  // No verb is started while an object is open or being closed.
  if ((OleActivityWord() & (kOleObjectsOpen | kOleClosingObjects)) != 0) {
    MessageBeep(0x10);
    return;
  }
  CEmbeddedItem* item = GetItem();
  if (item == nullptr || !IsItemValid() || (item->m_flags & kItemBusy) != 0 || m_loadFailureShown != 0 ||
      OleQueryReleaseStatus(item->GetObject()) == OLE_BUSY) {
    MessageBeep(0x10);
    return;
  }
  WaitCursor wait;
  // Remembered before the flag is set, so that the end of this method clears only a flag that this
  // call introduced.
  const bool wasOpen = (GetStateFlags() & kAnnOleOpen) != 0;
  static_cast<void>(SetStateFlags(kAnnOleOpen));
  item->m_flags |= kItemActivating;
  try {
    if (!wasOpen) item->SetItemHostNames();
    // A copy, because the bounds may change while the server is being waited for.
    const RECT b = *GetBounds();
    item->ActivateObject(static_cast<UINT>(nVerb), GetWindow(), &b);
  } catch (const COleException& e) {
    if (e.m_status == OLE_ERROR_LAUNCH)
      ShowOleMessage(kIdsOleNoServer);
    else
      static_cast<void>(item->ReportError(e.m_status));
  } catch (const CMemoryException&) {
    static_cast<void>(item->ReportError(OLE_ERROR_MEMORY));
  } catch (const CException&) {
    static_cast<void>(item->ReportError(OLE_ERROR_GENERIC));
  }
  // The item may have gone while the server was waited for.
  if (m_item.get() == item) {
    // A verb can finish without leaving the object open, and the open flag must not outlast it. If
    // the object was open before, the flag stays.
    if (!wasOpen && !IsItemOpen()) static_cast<void>(ClearStateFlags(kAnnOleOpen));
    item->m_flags &= ~kItemActivating;
  } else if (!wasOpen) {
    static_cast<void>(ClearStateFlags(kAnnOleOpen));
  }
}

int CCOLEANNOTATION::Activate() {
  CEmbeddedItem* item = GetItem();
  if (item == nullptr) {
    // LoadObject's message takes the place of the beep once it has been shown.
    if (m_loadFailureShown == 0) MessageBeep(0x10);
    return -1;
  }
  LONG type = 0;
  try {
    type = item->QueryType();
  } catch (const CException&) {
    MessageBeep(0x10);
    return 0;
  }
  // A static object has no server to run. For the others verb 0 is the primary verb, and DoVerb
  // reports its own failures, so the answer here is 0 either way.
  if (type == OT_STATIC)
    MessageBeep(0x30);
  else
    DoVerb(0);
  return 0;
}
