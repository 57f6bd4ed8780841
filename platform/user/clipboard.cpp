/*
 * Keeps one process-wide list of format and handle pairs, with the owner window and the task that
 * has it open, all behind one mutex. A task opens the clipboard, which may first pull in foreign
 * data from the display backend, then empties it to become owner, sets data and closes, which lets
 * the backend announce it. Reading goes through Render, which asks the owner for late data, and
 * Make, which converts from a partner format. Messages to windows are sent with the mutex
 * released, because their handlers call back into these functions.
 */
#include "platform/user/clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace {

struct Entry {
  UINT format = 0;
  HANDLE data = nullptr;  // NULL: not rendered yet
  bool made = false;      // synthesised from another format
};

// One clipboard for the process's tasks; never destroyed, like the
// window system it belongs to.
struct Clipboard {
  // Guards all the fields below. It is not recursive, so it must be released before any
  // SendMessage whose handler may call a clipboard function.
  std::mutex mutex;
  std::vector<Entry> entries;  // offered order
  HWND owner = nullptr;
  HWND openWindow = nullptr;
  // This, not openWindow, tells whether the clipboard is open: OpenClipboard(NULL) leaves
  // openWindow null while the task still holds it.
  HTASK openTask = nullptr;
  UINT rendering = 0;  // the format the owner is asked to render now
};

Clipboard& Clip() {
  static auto* clip = new Clipboard;
  return *clip;
}

// Frees a format's data by what the handle actually is, a GDI object or a
// global block, whatever the format says it should be (GDI and global
// handles never share a value). Data of the private formats is its
// owner's to free.
void FreeData(UINT format, HANDLE h) {
  if (h == nullptr || (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST)) return;
  switch (GetObjectType(reinterpret_cast<HGDIOBJ>(h))) {
    // Type 0 means the handle is no GDI object, so it is treated as a global block below.
    case 0: break;
    case OBJ_DC:
    case OBJ_MEMDC:
    case OBJ_METADC: return;  // a device context is its maker's to delete
    default:
      DeleteObject(reinterpret_cast<HGDIOBJ>(h));
      return;
  }
  const auto mem = reinterpret_cast<HGLOBAL>(h);
  // A metafile picture is a block that names a second object, the metafile, which must go first
  // while the block can still be read. The size check keeps the read of hMF inside the block.
  if ((format == CF_METAFILEPICT || format == CF_DSPMETAFILEPICT) && GlobalSize(mem) >= sizeof(METAFILEPICT)) {
    if (auto* pict = static_cast<METAFILEPICT*>(GlobalLock(mem))) {
      DeleteMetaFile(pict->hMF);
      GlobalUnlock(mem);
    }
  }
  GlobalFree(mem);
}

// Of the entries taken off the clipboard, those whose data no entry left
// on it holds, each handle once: data offered under two formats is freed
// when the last of them goes.
std::vector<Entry> Unheld(const std::vector<Entry>& kept, std::vector<Entry> gone) {
  // Call this after the kept list has its final contents, or an entry on its way out would count
  // as still holding its own data. If handle H is offered as CF_TEXT and CF_DSPTEXT and only
  // CF_TEXT is replaced, H is still held by the other entry and is left out here.
  std::vector<Entry> out;
  for (const Entry& e : gone) {
    auto same = [&](const Entry& o) { return o.data == e.data; };
    if (e.data == nullptr || std::any_of(kept.begin(), kept.end(), same) || std::any_of(out.begin(), out.end(), same))
      continue;
    out.push_back(e);
  }
  return out;
}

void FreeAll(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) FreeData(e.format, e.data);
}

// The pointer goes into the vector, so it is good only while the mutex is held and until an entry
// is added or erased.
Entry* FindLocked(Clipboard& c, UINT format) {
  for (Entry& e : c.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// Counts entries that are still unrendered or were made here, not just those with offered data.
bool Has(const Clipboard& c, UINT format) {
  return std::any_of(c.entries.begin(), c.entries.end(), [&](const Entry& e) { return e.format == format; });
}

// The partner a format can be made from.
std::optional<UINT> SourceOf(UINT format) {
  switch (format) {
    case CF_OEMTEXT: return CF_TEXT;
    case CF_TEXT: return CF_OEMTEXT;
    case CF_DIB: return CF_BITMAP;
    case CF_BITMAP: return CF_DIB;
    default: return std::nullopt;
  }
}

// The formats in enumeration order: the offered ones, then those that can
// be made from them.
std::vector<UINT> FormatsLocked(const Clipboard& c) {
  std::vector<UINT> out;
  // Made entries are passed over here and listed by the second loop instead, so caching one does
  // not change the order. With only CF_TEXT offered the result is {1, 7} both before and after
  // CF_OEMTEXT has been made.
  for (const Entry& e : c.entries)
    if (!e.made) out.push_back(e.format);
  for (UINT f : {CF_TEXT, CF_OEMTEXT, CF_BITMAP, CF_DIB}) {
    // Each of these four formats has a partner, so the optional is never empty here.
    const UINT src = *SourceOf(f);
    // The const_cast only serves the lookup; nothing is changed through it. A made entry does not
    // count as a source.
    if (std::find(out.begin(), out.end(), f) == out.end() && Has(c, src) && !FindLocked(const_cast<Clipboard&>(c), src)->made)
      out.push_back(f);
  }
  return out;
}

// The null test keeps a closed clipboard from matching a caller that has no current task.
bool OpenedByMe(const Clipboard& c) { return c.openTask != nullptr && c.openTask == GetCurrentTask(); }

HGLOBAL CopyText(HGLOBAL src, bool toOem) {
  const DWORD size = GlobalSize(src);
  auto* in = static_cast<const char*>(GlobalLock(src));
  if (in == nullptr) return nullptr;
  // The text ends at its terminator or at the end of the block, whichever comes first, so an
  // unterminated block is not read past its end. The extra byte allocated below holds the new
  // terminator; the conversion is byte for byte, so n stays right.
  const std::size_t n = strnlen(in, size);
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(n + 1));
  if (auto* p = out != nullptr ? static_cast<char*>(GlobalLock(out)) : nullptr) {
    if (toOem)
      AnsiToOemBuff(in, p, static_cast<UINT>(n));
    else
      OemToAnsiBuff(in, p, static_cast<UINT>(n));
    p[n] = '\0';
    GlobalUnlock(out);
  }
  GlobalUnlock(src);
  return out;
}

// A packed 24-bit DIB of a bitmap.
HGLOBAL DibOfBitmap(HBITMAP bm) {
  BITMAP info;
  if (GetObject(bm, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
  // gives 16. With a height of 2 the pixels take 32 bytes after the header.
  const DWORD stride = (static_cast<DWORD>(info.bmWidth) * 3 + 3) & ~3u;
  const DWORD bits = stride * static_cast<DWORD>(info.bmHeight);
  bi.bmiHeader.biSizeImage = bits;
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(BITMAPINFOHEADER) + bits);
  auto* p = out != nullptr ? static_cast<BYTE*>(GlobalLock(out)) : nullptr;
  // GlobalFree returns NULL when it succeeds, so this both releases the block and reports the
  // failure.
  if (p == nullptr) return out != nullptr ? GlobalFree(out) : nullptr;
  std::memcpy(p, &bi.bmiHeader, sizeof(BITMAPINFOHEADER));
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = dc == nullptr ? 0 : GetDIBits(dc, bm, 0, static_cast<UINT>(info.bmHeight), p + sizeof(BITMAPINFOHEADER), &bi,
                              DIB_RGB_COLORS);
  if (dc != nullptr) DeleteDC(dc);
  GlobalUnlock(out);
  // Fewer lines than asked for would leave part of the block unset, so an incomplete copy is
  // dropped as a whole.
  if (lines != info.bmHeight) {
    GlobalFree(out);
    return nullptr;
  }
  return out;
}

HBITMAP BitmapOfDib(HGLOBAL dib) {
  const void* p = GlobalLock(dib);
  if (p == nullptr) return nullptr;
  HBITMAP bm = gdi::CreateDIBitmapFromPacked(nullptr, p, GlobalSize(dib), DIB_RGB_COLORS);
  GlobalUnlock(dib);
  return bm;
}

// The result is a new handle that the caller must store or free; the source stays with its own
// entry.
HANDLE Make(UINT format, HANDLE src) {
  switch (format) {
    case CF_OEMTEXT: return CopyText(reinterpret_cast<HGLOBAL>(src), true);
    case CF_TEXT: return CopyText(reinterpret_cast<HGLOBAL>(src), false);
    case CF_DIB: return DibOfBitmap(reinterpret_cast<HBITMAP>(src));
    case CF_BITMAP: return BitmapOfDib(reinterpret_cast<HGLOBAL>(src));
    default: return nullptr;
  }
}

// Asks the owner for a delayed format; the data, NULL when it gave none.
HANDLE Render(UINT format) {
  Clipboard& c = Clip();
  HWND owner = nullptr;
  {
    std::lock_guard lock(c.mutex);
    Entry* e = FindLocked(c, format);
    if (e == nullptr) return nullptr;
    // Data that is already there is returned without troubling the owner.
    if (e->data != nullptr) return e->data;
    owner = c.owner;
    // Lets SetClipboardData accept this one format from the owner although the owner has not
    // opened the clipboard.
    c.rendering = format;
  }
  // Sent without the lock, since the owner answers through SetClipboardData, which takes it. The
  // entry is looked up afresh afterwards because the list may have changed meanwhile.
  if (owner != nullptr) SendMessage(owner, WM_RENDERFORMAT, format, 0);
  std::lock_guard lock(c.mutex);
  c.rendering = 0;
  Entry* e = FindLocked(c, format);
  return e != nullptr ? e->data : nullptr;
}

}  // namespace

namespace {

// With zero set, one byte is added for a terminator: five bytes of text take a block of six. On
// failure nothing stays allocated.
HGLOBAL GlobalOf(const void* bytes, std::size_t size, bool zero) {
  HGLOBAL mem =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(size + (zero ? 1 : 0)));
  auto* p = mem != nullptr ? static_cast<char*>(GlobalLock(mem)) : nullptr;
  if (p == nullptr) return mem != nullptr ? GlobalFree(mem) : nullptr;
  std::memcpy(p, bytes, size);
  if (zero) p[size] = '\0';
  GlobalUnlock(mem);
  return mem;
}

// What another program's clipboard holds replaces what this process held;
// its owner is nobody here.
void ImportForeign(Clipboard& c) {
  std::shared_ptr<user::DisplayBackend> backend = user::detail::BackendOf();
  user::ForeignClipboard data;
  // When the backend reports no foreign data, the process's own entries and owner stay as they
  // are.
  if (!backend || !backend->ForeignClipboardData(&data)) return;
  std::vector<Entry> taken;
  if (data.text && !data.text->empty()) {
    if (HGLOBAL mem = GlobalOf(data.text->data(), data.text->size(), true))
      taken.push_back(Entry{CF_TEXT, mem, false});
  }
  if (data.dib && !data.dib->empty()) {
    if (HGLOBAL mem = GlobalOf(data.dib->data(), data.dib->size(), false))
      taken.push_back(Entry{CF_DIB, mem, false});
  }
  HWND previous = nullptr;
  std::vector<Entry> old;
  {
    std::lock_guard lock(c.mutex);
    previous = c.owner;
    // Entries and owner change under one lock, so no other task sees the new data with the old
    // owner. If neither text nor a DIB came over, the clipboard ends up empty.
    old.swap(c.entries);
    c.owner = nullptr;
    c.entries = std::move(taken);
    old = Unheld(c.entries, std::move(old));
  }
  // The old owner hears of its loss before its data is freed, and outside the lock so that it may
  // call back.
  if (previous != nullptr && IsWindow(previous)) SendMessage(previous, WM_DESTROYCLIPBOARD, 0, 0);
  FreeAll(old);
}

}  // namespace

BOOL OpenClipboard(HWND hwnd) {
  Clipboard& c = Clip();
  {
    std::lock_guard lock(c.mutex);
    // The same task may open again with the same window; another window, even of that task, is
    // refused.
    if (c.openTask != nullptr && (c.openTask != GetCurrentTask() || c.openWindow != hwnd)) return FALSE;
    const bool again = c.openTask != nullptr;
    c.openTask = GetCurrentTask();
    c.openWindow = hwnd;
    // A repeated open skips the import, which could otherwise replace data the task has just set.
    if (again) return TRUE;
  }
  // Runs after the lock is released, as the import takes it itself; openTask is already set and
  // keeps other tasks from opening meanwhile.
  ImportForeign(c);
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = Clip();
  bool offered = false;
  {
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c)) return FALSE;
    c.openTask = nullptr;
    c.openWindow = nullptr;
    // Imported data has no owner, so closing after merely reading it does not claim the clipboard
    // back from the other program.
    offered = c.owner != nullptr &&
              (Has(c, CF_TEXT) || Has(c, CF_OEMTEXT) || Has(c, CF_DIB) || Has(c, CF_BITMAP));
  }
  if (offered) {
    if (std::shared_ptr<user::DisplayBackend> backend = user::detail::BackendOf())
      backend->TakeClipboard();
  }
  return TRUE;
}

user::ClipboardOffer user::ClipboardExportOffer() {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  // A delayed format counts as offered; nothing is rendered just to answer this.
  return ClipboardOffer{Has(c, CF_TEXT) || Has(c, CF_OEMTEXT), Has(c, CF_DIB) || Has(c, CF_BITMAP)};
}

bool user::ClipboardTextForExport(std::string* ansi) {
  Clipboard& c = Clip();
  UINT format = 0;
  {
    std::lock_guard lock(c.mutex);
    format = Has(c, CF_TEXT) ? CF_TEXT : Has(c, CF_OEMTEXT) ? CF_OEMTEXT : 0;
  }
  if (format == 0) return false;
  // The returned handle is ignored on purpose: it could be replaced and freed before the lock is
  // taken, so the entry is found again below.
  Render(format);
  // Read under the lock: the data stays while it is held.
  std::lock_guard lock(c.mutex);
  const Entry* e = FindLocked(c, format);
  if (e == nullptr || e->data == nullptr) return false;
  const auto mem = reinterpret_cast<HGLOBAL>(e->data);
  const DWORD size = GlobalSize(mem);
  const auto* p = static_cast<const char*>(GlobalLock(mem));
  if (p == nullptr) return false;
  std::string text(p, strnlen(p, size));
  GlobalUnlock(mem);
  // The conversion keeps the length, so it can be done in place.
  if (format == CF_OEMTEXT) OemToAnsiBuff(text.data(), text.data(), static_cast<UINT>(text.size()));
  *ansi = std::move(text);
  return true;
}

bool user::ClipboardDibForExport(std::vector<BYTE>* dib) {
  Clipboard& c = Clip();
  UINT format = 0;
  {
    std::lock_guard lock(c.mutex);
    format = Has(c, CF_DIB) ? CF_DIB : Has(c, CF_BITMAP) ? CF_BITMAP : 0;
  }
  if (format == 0) return false;
  Render(format);
  std::lock_guard lock(c.mutex);
  const Entry* e = FindLocked(c, format);
  if (e == nullptr || e->data == nullptr) return false;
  HGLOBAL made = nullptr;
  auto mem = reinterpret_cast<HGLOBAL>(e->data);
  if (format == CF_BITMAP) {
    // A bitmap is converted into a temporary block that is freed before returning; it is not added
    // to the clipboard.
    made = DibOfBitmap(reinterpret_cast<HBITMAP>(e->data));
    if (made == nullptr) return false;
    mem = made;
  }
  bool ok = false;
  if (const auto* p = static_cast<const BYTE*>(GlobalLock(mem))) {
    dib->assign(p, p + GlobalSize(mem));
    GlobalUnlock(mem);
    ok = true;
  }
  if (made != nullptr) GlobalFree(made);
  return ok;
}

BOOL EmptyClipboard() {
  Clipboard& c = Clip();
  HWND previous = nullptr;
  {
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c)) return FALSE;
    previous = c.owner;
  }
  // The previous owner is told while its data is still on the clipboard, and without the lock.
  if (previous != nullptr && IsWindow(previous)) SendMessage(previous, WM_DESTROYCLIPBOARD, 0, 0);
  std::vector<Entry> old;
  {
    std::lock_guard lock(c.mutex);
    old.swap(c.entries);
    // Null when the clipboard was opened without a window; SetClipboardData then refuses delayed
    // data, as there is nobody to ask.
    c.owner = c.openWindow;
    // The list is empty by now, so this only drops null handles and duplicates.
    old = Unheld(c.entries, std::move(old));
  }
  FreeAll(old);
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hData) {
  if (uFormat == 0) return nullptr;
  Clipboard& c = Clip();
  std::vector<Entry> replaced;
  {
    std::lock_guard lock(c.mutex);
    // Compared with the exact format, so an owner that is rendering one format cannot set another
    // without opening the clipboard.
    const bool rendering = c.rendering == uFormat;  // the owner answering WM_RENDERFORMAT
    if (!OpenedByMe(c) && !rendering) return nullptr;
    if (hData == nullptr && c.owner == nullptr) return nullptr;  // nobody could render it
    // Replacing happens in place, so the format keeps its position in the enumeration. Setting the
    // same handle again is harmless to it: Unheld finds it still in the list and does not free it.
    if (Entry* e = FindLocked(c, uFormat)) {
      replaced.push_back(*e);
      e->data = hData;
      e->made = false;
    } else {
      c.entries.push_back(Entry{uFormat, hData, false});
    }
    // A format made from the old data would no longer match: it is made
    // again from the new data when asked for.
    for (auto it = c.entries.begin(); it != c.entries.end();) {
      // For a format without a partner SourceOf is empty and never equals uFormat. Setting CF_TEXT
      // thus drops a made CF_OEMTEXT but leaves an offered one.
      if (it->made && SourceOf(it->format) == uFormat) {
        replaced.push_back(*it);
        it = c.entries.erase(it);
      } else {
        ++it;
      }
    }
    replaced = Unheld(c.entries, std::move(replaced));
  }
  FreeAll(replaced);
  // A delayed offer returns NULL as well, since that is the handle passed in.
  return hData;
}

HANDLE GetClipboardData(UINT uFormat) {
  Clipboard& c = Clip();
  std::optional<UINT> source;
  {
    std::lock_guard lock(c.mutex);
    if (!OpenedByMe(c)) return nullptr;
    // An earlier made copy also counts as present, so a conversion is done once and the same
    // handle is handed out until its source is replaced.
    if (!Has(c, uFormat)) {
      source = SourceOf(uFormat);
      if (!source || !Has(c, *source)) return nullptr;
    }
  }
  if (!source) return Render(uFormat);
  // Rendering the source may send a message to the owner, so no lock is held here.
  HANDLE made = Make(uFormat, Render(*source));
  if (made == nullptr) return nullptr;
  std::lock_guard lock(c.mutex);
  if (Entry* e = FindLocked(c, uFormat)) {  // made meanwhile by another caller
    // The copy just made is in no entry, so it is freed here and the stored one is returned.
    FreeData(uFormat, made);
    return e->data;
  }
  c.entries.push_back(Entry{uFormat, made, true});
  return made;
}

// Works without opening the clipboard, and includes formats that could be made but have not been
// yet.
BOOL IsClipboardFormatAvailable(UINT uFormat) {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  const auto f = FormatsLocked(c);
  return std::find(f.begin(), f.end(), uFormat) != f.end();
}

int CountClipboardFormats() {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  return static_cast<int>(FormatsLocked(c).size());
}

UINT EnumClipboardFormats(UINT uFormat) {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  if (!OpenedByMe(c)) return 0;
  const auto f = FormatsLocked(c);
  if (uFormat == 0) return f.empty() ? 0 : f.front();
  auto it = std::find(f.begin(), f.end(), uFormat);
  // With {1, 7} the calls go 0 to 1, 1 to 7 and 7 to 0. A format that is not in the list also ends
  // the enumeration.
  return it == f.end() || ++it == f.end() ? 0 : *it;
}

UINT RegisterClipboardFormat(LPCSTR lpszFormatName) { return RegisterWindowMessage(lpszFormatName); }

int GetClipboardFormatName(UINT uFormat, LPSTR lpszFormatName, int cchMaxCount) {
  // Formats below the registered range have no name to return.
  if (lpszFormatName == nullptr || cchMaxCount <= 0 || uFormat < kFirstRegisteredMessage) return 0;
  std::lock_guard lock(user::detail::Sys().mutex);
  const auto& atoms = user::detail::Sys().atoms;
  // The number is an index into the window system's atoms: with the range starting at 0xC000,
  // format 0xC002 is atoms[2]. That table has its own mutex, which is the one taken here.
  const std::size_t i = uFormat - kFirstRegisteredMessage;
  if (i >= atoms.size()) return 0;
  return static_cast<int>(kernel::CopyCut(lpszFormatName, static_cast<std::size_t>(cchMaxCount), atoms[i]));
}

int GetPriorityClipboardFormat(UINT* lpuPriorityList, int cEntries) {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  const auto f = FormatsLocked(c);
  if (f.empty()) return 0;
  // A null list is treated like one without a match and gives -1.
  for (int i = 0; lpuPriorityList != nullptr && i < cEntries; ++i) {
    if (std::find(f.begin(), f.end(), lpuPriorityList[i]) != f.end()) return static_cast<int>(lpuPriorityList[i]);
  }
  return -1;
}

HWND GetClipboardOwner() {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  return c.owner;
}

HWND GetOpenClipboardWindow() {
  Clipboard& c = Clip();
  std::lock_guard lock(c.mutex);
  return c.openWindow;
}

void user::detail::ClipboardWindowDestroying(HWND hwnd) {
  Clipboard& c = Clip();
  bool delayed = false;
  {
    std::lock_guard lock(c.mutex);
    if (c.owner != hwnd) {
      // Only the window is forgotten. openTask stays, so the task still has to close the
      // clipboard.
      if (c.openWindow == hwnd) c.openWindow = nullptr;
      return;
    }
    delayed = std::any_of(c.entries.begin(), c.entries.end(), [](const Entry& e) { return e.data == nullptr; });
  }
  // Sent while the window is still the owner and without the lock. No single format is marked as
  // rendering here, so the handler must open the clipboard before it sets data.
  if (delayed) SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
  std::lock_guard lock(c.mutex);
  // With the owner gone nobody could supply these any more. Rendered entries stay and can still be
  // read without an owner.
  std::erase_if(c.entries, [](const Entry& e) { return e.data == nullptr; });  // never rendered
  c.owner = nullptr;
  if (c.openWindow == hwnd) c.openWindow = nullptr;
}
