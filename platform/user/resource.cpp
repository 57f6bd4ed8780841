// Bitmap and icon resources and the raw resource calls.
#include "platform/user/resource.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gdi/text.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/gmem.h"
#include "platform/user/input.h"

namespace {

// Keeps each module's bitmap and icon pictures, builds GDI bitmaps from them and gives out small
// numbered handles for loaded icons and found resources. LoadBitmap and LoadIcon look the entry up
// under the mutex and build the picture with the lock released; LoadIcon then takes the lock again
// to intern the result, so equal requests share one handle. FindResource records where the bytes
// or the cursor are, and SizeofResource and LoadResource return to that record through the index
// inside the HRSRC. The lists of icons and found resources only grow, which keeps the indexes in
// old handles valid.
constexpr std::size_t kFileHeaderBytes = 14;
// The range holds 4096 icons; the third one loaded has index 2 and so the handle 0x6002.
constexpr std::uintptr_t kFirstIcon = 0x6000;
constexpr std::uintptr_t kLastIcon = 0x6FFF;
// Resource handles: the kind in the top nibble of 16 bits, the index below.
constexpr std::uintptr_t kResourceBitmap = 0x1000;
// An icon resource recorded at index 5 gets the HRSRC 0x2005. All kinds share one list, so an
// index is used across kinds.
constexpr std::uintptr_t kResourceIcon = 0x2000;
constexpr std::uintptr_t kResourceCursor = 0x3000;

// Instance, id and name together identify an icon; the bitmap and colour take no part in the
// comparison.
struct LoadedIcon {
  HINSTANCE instance = nullptr;
  UINT id = 0;
  std::string name;
  HBITMAP bitmap = nullptr;  // kept for the life of the process, as the handle is
  COLORREF transparent = 0;
};

// A null cursor means that bytes holds the data. The span points into the module's registered
// table and owns nothing.
struct FoundResource {
  HINSTANCE instance = nullptr;
  std::span<const BYTE> bytes;  // bitmaps and icons
  HCURSOR cursor = nullptr;     // cursors
};

// Process-wide, as on the original: a module's resources and the icons
// loaded from them are shared by every task.
struct Resources {
  // Guards all four lists. It is released while pictures are built and while the cursor functions
  // are called.
  std::mutex mutex;
  std::vector<std::pair<HINSTANCE, std::span<const user::BitmapResource>>> bitmaps;
  std::vector<std::pair<HINSTANCE, std::span<const user::IconResource>>> icons;
  // The position of an entry is part of its HICON, so entries must not be erased or reordered.
  std::vector<LoadedIcon> loadedIcons;
  std::vector<FoundResource> found;  // HRSRC = kind | index
};

Resources& State() {
  static auto* resources = new Resources;  // never destroyed, like the handles it gives
  return *resources;
}

// An entry answers to its name or to its number, not both: one with a name and id 7 is not found
// by MAKEINTRESOURCE(7).
bool SameName(UINT id, const char* name, LPCSTR wanted) {
  if (IS_INTRESOURCE(wanted))
    return name == nullptr && id == static_cast<UINT>(reinterpret_cast<std::uintptr_t>(wanted));
  return name != nullptr && kernel::SameNameNoCase(name, wanted);
}

template <class T>
void Register(std::vector<std::pair<HINSTANCE, std::span<const T>>>& tables, HINSTANCE h,
              std::span<const T> table) {
  // Registering a module again replaces its whole table; the entries are not merged.
  for (auto& t : tables) {
    if (t.first == h) {
      t.second = table;
      return;
    }
  }
  tables.emplace_back(h, table);
}

// The first match wins. The result points into the module's own table, not into the vector, so it
// doesn't move when more modules register.
template <class T>
const T* Find(const std::vector<std::pair<HINSTANCE, std::span<const T>>>& tables, HINSTANCE h,
              LPCSTR name) {
  if (name == nullptr) return nullptr;
  for (const auto& t : tables) {
    if (t.first != h) continue;
    for (const T& r : t.second) {
      if (SameName(r.id, r.name, name)) return &r;
    }
  }
  return nullptr;
}

// The packed DIB inside a BMP file's bytes.
std::span<const BYTE> PackedDib(std::span<const BYTE> bmp) {
  // The test can't mistake a plain DIB with the usual 40-byte header for a file: such a DIB starts
  // with the byte 40, while 'B' is 66.
  if (bmp.size() >= kFileHeaderBytes && bmp[0] == 'B' && bmp[1] == 'M')
    return bmp.subspan(kFileHeaderBytes);
  return bmp;
}

// The caller owns the bitmap. Empty bytes, no DC or a failed conversion all give NULL.
HBITMAP MakeBitmap(std::span<const BYTE> bmp) {
  const std::span<const BYTE> dib = PackedDib(bmp);
  if (dib.empty()) return nullptr;
  // The memory DC only serves the conversion; the bitmap lives on after it is deleted.
  HDC screen = CreateCompatibleDC(nullptr);
  if (screen == nullptr) return nullptr;
  HBITMAP bitmap = gdi::CreateDIBitmapFromPacked(screen, dib.data(),
                                                 static_cast<DWORD>(dib.size()), DIB_RGB_COLORS);
  DeleteDC(screen);
  return bitmap;
}

// The system's icons, drawn on a 32 by 32 picture: a coloured disc (or
// the application's window) with its sign.
HBITMAP SystemIcon(UINT id) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  // 24 bits per pixel keep the background colour exact, which DrawIcon needs because it tests for
  // the transparent colour by equality.
  HBITMAP bitmap = CreateBitmap(32, 32, 1, 24, nullptr);
  if (bitmap == nullptr) {
    DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT all{0, 0, 32, 32};
  // Must be the same colour that LoadIcon stores as transparent for system icons, or the corners
  // around the disc would be drawn.
  HBRUSH back = CreateSolidBrush(RGB(0, 128, 128));
  FillRect(dc, &all, back);
  DeleteObject(back);
  COLORREF fill = RGB(255, 255, 255);
  const char* sign = "";
  // 32512 falls to the default and keeps the white fill; it is drawn as a rectangle further down
  // instead of a disc.
  switch (id) {
    case 32513: fill = RGB(255, 0, 0); sign = "X"; break;
    case 32514: fill = RGB(255, 255, 255); sign = "?"; break;
    case 32515: fill = RGB(255, 255, 0); sign = "!"; break;
    case 32516: fill = RGB(255, 255, 255); sign = "i"; break;
    default: break;
  }
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  if (id == 32512)
    Rectangle(dc, 2, 4, 30, 28);
  else
    Ellipse(dc, 2, 2, 30, 30);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, id == 32513 ? RGB(255, 255, 255) : RGB(0, 0, 0));
  RECT text = all;
  DrawText(dc, sign, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The old objects go back first: a brush should not be deleted while selected, and the bitmap
  // must be free of this DC before DrawIcon can select it into another.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  return bitmap;
}

HICON IconHandle(std::size_t index) { return HandleFrom<HICON>(kFirstIcon + index); }

// Call with the mutex held. Takes over icon.bitmap: it is either stored or deleted, so the caller
// must not use it afterwards. When two tasks load the same icon at once, both build a picture and
// the later one is dropped here in favour of the first.
HICON Intern(Resources& s, LoadedIcon icon) {
  for (std::size_t i = 0; i < s.loadedIcons.size(); ++i) {
    const LoadedIcon& l = s.loadedIcons[i];
    if (l.instance == icon.instance && l.id == icon.id && kernel::SameNameNoCase(l.name, icon.name)) {
      DeleteObject(icon.bitmap);
      return IconHandle(i);
    }
  }
  // The difference is 4095, so the list is full at 4096 entries, the last of which has the handle
  // 0x6FFF.
  if (s.loadedIcons.size() > kLastIcon - kFirstIcon) {
    DeleteObject(icon.bitmap);
    return nullptr;
  }
  s.loadedIcons.push_back(std::move(icon));
  return IconHandle(s.loadedIcons.size() - 1);
}

// The pointer is good only while the mutex is held, since adding an icon may move the vector's
// storage.
const LoadedIcon* IconOf(Resources& s, HICON h) {
  const std::uintptr_t v = HandleValue(h);
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller
  // values.
  if (v < kFirstIcon || v - kFirstIcon >= s.loadedIcons.size()) return nullptr;
  return &s.loadedIcons[v - kFirstIcon];
}

// Finding the same resource again gives the same handle and doesn't lengthen the list. Bytes are
// compared by address, not by content.
HRSRC AddFound(Resources& s, std::uintptr_t kind, FoundResource r) {
  for (std::size_t i = 0; i < s.found.size(); ++i) {
    const FoundResource& f = s.found[i];
    if (f.instance == r.instance && f.bytes.data() == r.bytes.data() && f.cursor == r.cursor)
      return HandleFrom<HRSRC>(kind | i);
  }
  // At most 4095 entries, so the highest index is 0x0FFE and cannot spill into the kind nibble.
  if (s.found.size() >= 0x0FFF) return nullptr;
  s.found.push_back(r);
  return HandleFrom<HRSRC>(kind | (s.found.size() - 1));
}

// Splits the handle again: 0x2003 is kind 0x2000, index 3. Without the 16-bit limit, 0x12003 would
// pass as the same handle.
const FoundResource* FoundOf(Resources& s, HRSRC h) {
  const std::uintptr_t v = HandleValue(h);
  const std::uintptr_t index = v & 0x0FFF;
  const std::uintptr_t kind = v & 0xF000;
  if (v > 0xFFFF || (kind != kResourceBitmap && kind != kResourceIcon && kind != kResourceCursor) ||
      index >= s.found.size())
    return nullptr;
  return &s.found[index];
}

}  // namespace

void user::RegisterBitmapTable(HINSTANCE hInstance, std::span<const BitmapResource> table) {
  Resources& s = State();
  std::lock_guard lock(s.mutex);
  Register(s.bitmaps, hInstance, table);
}

void user::RegisterIconTable(HINSTANCE hInstance, std::span<const IconResource> table) {
  Resources& s = State();
  std::lock_guard lock(s.mutex);
  Register(s.icons, hInstance, table);
}

HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpszBitmap) {
  std::span<const BYTE> bytes;
  {
    Resources& s = State();
    std::lock_guard lock(s.mutex);
    const user::BitmapResource* r = Find(s.bitmaps, hInstance, lpszBitmap);
    if (r == nullptr) return nullptr;
    // Only the span is copied, so the module's data must still be there when the picture is built
    // after the lock is released.
    bytes = r->bmp;
  }
  return MakeBitmap(bytes);
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszIcon) {
  if (lpszIcon == nullptr) return nullptr;
  Resources& s = State();
  if (hInstance == nullptr) {
    if (!IS_INTRESOURCE(lpszIcon)) return nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(lpszIcon));
    // These are the ids SystemIcon has a picture for. The picture is drawn on each call, and
    // Intern deletes it when the icon is already loaded.
    if (id < 32512 || id > 32516) return nullptr;
    HBITMAP bitmap = SystemIcon(id);
    if (bitmap == nullptr) return nullptr;
    std::lock_guard lock(s.mutex);
    return Intern(s, LoadedIcon{nullptr, id, {}, bitmap, RGB(0, 128, 128)});
  }
  std::span<const BYTE> bytes;
  LoadedIcon icon;
  {
    std::lock_guard lock(s.mutex);
    const user::IconResource* r = Find(s.icons, hInstance, lpszIcon);
    if (r == nullptr) return nullptr;
    bytes = r->bmp;
    // A named icon is stored with id 0, so that its name alone tells it apart within the module.
    icon = LoadedIcon{hInstance, r->name ? 0 : r->id, r->name ? r->name : "", nullptr, r->transparent};
  }
  icon.bitmap = MakeBitmap(bytes);
  if (icon.bitmap == nullptr) return nullptr;
  std::lock_guard lock(s.mutex);
  return Intern(s, std::move(icon));
}

// Frees nothing, because other tasks may hold the same handle; the answer only says whether the
// handle is a loaded icon.
BOOL DestroyIcon(HICON hIcon) {
  Resources& s = State();
  std::lock_guard lock(s.mutex);
  return IconOf(s, hIcon) != nullptr ? TRUE : FALSE;
}

// Either output may be null. The bitmap still belongs to the icon list, so callers must not delete
// it.
bool user::detail::IconPicture(HICON hIcon, HBITMAP* bitmap, COLORREF* transparent) {
  Resources& s = State();
  std::lock_guard lock(s.mutex);
  const LoadedIcon* icon = IconOf(s, hIcon);
  if (icon == nullptr) return false;
  if (bitmap != nullptr) *bitmap = icon->bitmap;
  if (transparent != nullptr) *transparent = icon->transparent;
  return true;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON hIcon) {
  HBITMAP bitmap = nullptr;
  COLORREF transparent = 0;
  if (hdc == nullptr || !user::detail::IconPicture(hIcon, &bitmap, &transparent)) return FALSE;
  BITMAP bm{};
  if (GetObject(bitmap, sizeof bm, &bm) == 0) return FALSE;
  HDC src = CreateCompatibleDC(hdc);
  if (src == nullptr) return FALSE;
  HGDIOBJ old = SelectObject(src, bitmap);
  // The transparent colour keeps what lies under the icon.
  for (int row = 0; row < bm.bmHeight; ++row) {
    for (int col = 0; col < bm.bmWidth; ++col) {
      const COLORREF c = GetPixel(src, col, row);
      // GetPixel answers CLR_INVALID for a point it cannot read; such points are left out like the
      // transparent ones.
      if (c != transparent && c != CLR_INVALID) SetPixel(hdc, x + col, y + row, c);
    }
  }
  // The bitmap is shared by all draws of this icon and can be in only one DC at a time, so it must
  // be released here.
  SelectObject(src, old);
  DeleteDC(src);
  return TRUE;
}

HRSRC FindResource(HINSTANCE hInstance, LPCSTR lpszName, LPCSTR lpszType) {
  // Types given as strings are refused. The RT_ values are integers made into pointers, so
  // comparing the pointers below is enough.
  if (lpszName == nullptr || !IS_INTRESOURCE(lpszType)) return nullptr;
  Resources& s = State();
  if (lpszType == RT_CURSOR) {
    // Called before the mutex is taken, so the cursor code never runs under this lock.
    HCURSOR cursor = LoadCursor(hInstance, lpszName);
    // With a null instance nothing is recorded, even when LoadCursor finds a cursor.
    if (cursor == nullptr || hInstance == nullptr) return nullptr;
    std::lock_guard lock(s.mutex);
    return AddFound(s, kResourceCursor, FoundResource{hInstance, {}, cursor});
  }
  std::lock_guard lock(s.mutex);
  if (lpszType == RT_BITMAP) {
    const user::BitmapResource* r = Find(s.bitmaps, hInstance, lpszName);
    return r ? AddFound(s, kResourceBitmap, FoundResource{hInstance, r->bmp, nullptr}) : nullptr;
  }
  if (lpszType == RT_ICON) {
    const user::IconResource* r = Find(s.icons, hInstance, lpszName);
    return r ? AddFound(s, kResourceIcon, FoundResource{hInstance, r->bmp, nullptr}) : nullptr;
  }
  return nullptr;
}

namespace {

// The bytes of a found resource; false for a bad handle.
bool BytesOf(HRSRC hrsrc, std::vector<BYTE>& out) {
  Resources& s = State();
  HCURSOR cursor = nullptr;
  {
    std::lock_guard lock(s.mutex);
    const FoundResource* f = FoundOf(s, hrsrc);
    if (f == nullptr) return false;
    // Table bytes are copied under the lock. For a cursor only the handle is taken out, and its
    // bytes are fetched after the lock is released.
    if (f->cursor == nullptr) {
      out.assign(f->bytes.begin(), f->bytes.end());
      return true;
    }
    cursor = f->cursor;
  }
  std::size_t size = 0;
  const BYTE* data = user::detail::CursorBytes(cursor, &size);
  if (data == nullptr) return false;
  out.assign(data, data + size);
  return true;
}

}  // namespace

DWORD SizeofResource(HINSTANCE /*hInstance*/, HRSRC hrsrc) {
  // The handle alone identifies the resource. Its bytes are copied just to be counted, and 0
  // stands for both a bad handle and an empty resource.
  std::vector<BYTE> bytes;
  return BytesOf(hrsrc, bytes) ? static_cast<DWORD>(bytes.size()) : 0;
}

HGLOBAL LoadResource(HINSTANCE /*hInstance*/, HRSRC hrsrc) {
  std::vector<BYTE> bytes;
  if (!BytesOf(hrsrc, bytes) || bytes.empty()) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (h == nullptr) return nullptr;
  void* p = GlobalLock(h);
  if (p == nullptr) {
    GlobalFree(h);
    return nullptr;
  }
  // The block is a private copy: writing to it leaves the module's table unchanged.
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

void* LockResource(HGLOBAL hResData) {
  if (hResData == nullptr) return nullptr;
  // A cursor handle locks to the cursor's own bytes, as on the original,
  // where it was a global block.
  if (const BYTE* cursor = user::detail::CursorBytes(static_cast<HCURSOR>(hResData), nullptr))
    return const_cast<BYTE*>(cursor);
  return GlobalLock(hResData);
}

BOOL UnlockResource(HGLOBAL hResData) {
  // Cursor bytes have no lock count, so there is nothing to undo; FALSE is also what GlobalUnlock
  // answers once a block is no longer locked.
  if (user::detail::CursorBytes(static_cast<HCURSOR>(hResData), nullptr) != nullptr) return FALSE;
  return GlobalUnlock(hResData);
}

BOOL FreeResource(HGLOBAL hResData) {
  if (hResData == nullptr) return FALSE;
  if (user::detail::CursorBytes(static_cast<HCURSOR>(hResData), nullptr) != nullptr) return FALSE;
  // GlobalFree answers NULL when the block is gone, so FALSE here means freed and TRUE means the
  // block is still there.
  return GlobalFree(hResData) == nullptr ? FALSE : TRUE;
}
