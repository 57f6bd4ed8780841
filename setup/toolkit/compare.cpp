// File comparison and version information: DOS time stamps, the version
// resources of two files, a file's version and date as text, and the
// rows of the version list that the mismatch prompt shows.
#include <cstring>
#include <new>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/paint.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/ver/ver.h"
#include "setup/toolkit/compare_impl.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

// The window property that keeps the list box's former procedure; SubclassVersionList sets it and
// LISTBOXSUBCLASS reads it.
constexpr char kPrevProcProp[] = "ZstListBoxProc";

// Packed DOS form. The date holds years since 1980 above bit 9, the month in bits 5-8 and the day
// below; the time holds hours above bit 11, minutes in bits 5-10 and two-second units below.
struct Stamp {
  WORD date = 0, time = 0;
};

std::optional<Stamp> FileStamp(LPCSTR path) {
  if (!path) return std::nullopt;
  const int h = kernel::DosOpen(path, kernel::DOS_READ);
  if (h < 0) return std::nullopt;
  Stamp s;
  // The result is judged only after the handle is closed, so a failed query does not leave the
  // file open.
  const int got = kernel::DosGetFileTime(h, s.date, s.time);
  (void)kernel::DosClose(h);
  if (got != 0) return std::nullopt;
  return s;
}

// The year sits in the highest bits, so packed dates compare in calendar order. 28 August 1990 is
// 10 * 512 + 8 * 32 + 28 = 5404.
constexpr WORD DosDate(int year, int month, int day) {
  return static_cast<WORD>((year - 1980) * 512 + month * 32 + day);
}

std::string_view BaseName(std::string_view path) {
  // The colon counts as a separator too, so "A:X.DLL" gives "X.DLL".
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file's version block; nullopt when it has none or it cannot be read.
std::optional<std::vector<BYTE>> VersionBlock(LPCSTR path) {
  DWORD handle = 0;
  const DWORD size = path ? GetFileVersionInfoSize(path, &handle) : 0;
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfo(path, handle, size, block.data())) return std::nullopt;
  return block;
}

std::optional<VS_FIXEDFILEINFO> Fixed(const std::vector<BYTE>& block) {
  void* p = nullptr;
  UINT len = 0;
  // A block too short for the whole structure is refused. The structure is copied out, so the
  // result stays valid after the block is gone.
  if (!VerQueryValue(block.data(), "\\", &p, &len) || !p || len < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
  VS_FIXEDFILEINFO f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

// Joins both halves so that one comparison ranks all four parts, the most significant first.
std::uint64_t Version(DWORD ms, DWORD ls) { return (std::uint64_t{ms} << 32) | ls; }

std::string Dotted(DWORD ms, DWORD ls) {
  char text[32] = {};
  (void)wnsprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls));
  return text;
}

std::string Flags(DWORD flags) {
  // A word's index is its bit number, so the order matters: flags 3 gives "Debug Pre-release ",
  // with the trailing space kept.
  static constexpr const char* kWords[] = {"Debug ", "Pre-release ", "Patched ", "Private ", "Info ", "Special "};
  if (flags == 0) return "No flags";
  std::string text;
  for (int bit = 0; bit < 6; ++bit) {
    if (flags & (1u << bit)) text += kWords[bit];
  }
  return text;
}

std::string System(DWORD os) {
  struct Name {
    DWORD value;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {0x00010000, "DOS"},           {0x00010001, "Windows 3.0 or later under DOS"},
      {0x00010004, "Windows-32 under DOS"}, {0x00020002, "OS/2-16"},
      {0x00020003, "OS/2-16 PM-16"}, {0x00030000, "OS/2-32"},
      {0x00030003, "OS/2-32 PM-32"}, {0x00040000, "Windows NT"},
      {0x00040004, "Windows-32 under Windows-NT"},
  };
  // Only exact values match; any other combination of the two halves is "Unknown".
  for (const Name& n : kNames) {
    if (n.value == os) return n.text;
  }
  return "Unknown";
}

std::string Type(DWORD type, DWORD subtype) {
  // Indexed by the type value. The null entries hold places for values without a name, which come
  // out as "Unknown". Type 3 with subtype 4 gives "Device driver (Display)".
  static constexpr const char* kTypes[] = {nullptr, "Application", "Dynamic-link library", "Device driver",
                                           "Font", "Virtual device", nullptr, "Static-link library"};
  static constexpr const char* kDrivers[] = {nullptr, "Printer", "Keyboard", "Language", "Display", "Mouse",
                                             "Network", "System", "Installable", "Sound", "Communication"};
  static constexpr const char* kFonts[] = {nullptr, "Raster", "Vector", "TrueType"};
  if (type >= std::size(kTypes) || !kTypes[type]) return "Unknown";
  std::string text = kTypes[type];
  const char* sub = nullptr;
  if (type == 3 && subtype < std::size(kDrivers)) sub = kDrivers[subtype];
  if (type == 4 && subtype < std::size(kFonts)) sub = kFonts[subtype];
  if (sub) text += std::string(" (") + sub + ")";
  // A virtual device's subtype is shown as a plain number, since there is no table of names for
  // it.
  if (type == 5) text += " (" + std::to_string(subtype) + ")";
  return text;
}

std::string Row(const char* label, const std::string& value) { return std::string(label) + ":\t" + value; }

std::string StringValue(const std::vector<BYTE>& block, const char* key) {
  void* p = nullptr;
  UINT len = 0;
  // Only this one string table is searched, so a file that keeps its texts under another language
  // or code page shows "Unknown".
  const std::string sub = std::string("\\StringFileInfo\\040904E4\\") + key;
  if (!VerQueryValue(block.data(), sub.c_str(), &p, &len) || !p || len == 0) return "Unknown";
  return std::string(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), len));
}

std::string Language(const std::vector<BYTE>& block) {
  void* p = nullptr;
  UINT len = 0;
  // The value is a list of language and code page pairs, four bytes each; the language of the
  // first pair is the one shown.
  if (!VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len) || !p || len < 4) return "Unknown";
  WORD lang = 0;
  std::memcpy(&lang, p, sizeof lang);
  char name[128] = {};
  (void)VerLanguageName(lang, name, sizeof name);
  return name;
}

}  // namespace

bool VersionRowsInFull(LPCSTR module) {
  // This only finds a module that is already loaded; it does not load one.
  const HMODULE ver = GetModuleHandle(module);
  if (!ver) {
    (void)INTERNALERRORMSG(IDS_VER_NOT_LOADED, FALSE);
    return false;
  }
  char file[kPathSize] = {};
  if (GetModuleFileName(ver, file, sizeof file) <= 0) return false;
  const auto block = VersionBlock(file);
  // No version block counts as a yes, but a block without usable fixed information falls through
  // to a no below.
  if (!block) return true;
  const auto f = Fixed(*block);
  return f && Version(f->dwFileVersionMS, f->dwFileVersionLS) == Version(0x0003000A, 0x0000003D);
}

std::vector<std::string> VersionRows(LPCSTR path, bool full) {
  const auto block = VersionBlock(path);
  const auto f = block ? Fixed(*block) : std::nullopt;
  // A block that lacks the fixed information is treated like no block at all. Past this point f is
  // set, which also means block is.
  if (!f) return {ToolkitString(IDS_NO_VERSION_INFO)};
  std::vector<std::string> rows = {
      Row("File version", Dotted(f->dwFileVersionMS, f->dwFileVersionLS)),
      Row("Product version", Dotted(f->dwProductVersionMS, f->dwProductVersionLS)),
      Row("File flags", Flags(f->dwFileFlags)),
      Row("Operating sys", System(f->dwFileOS)),
      Row("File type", Type(f->dwFileType, f->dwFileSubtype)),
  };
  if (!full) return rows;
  rows.push_back(Row("Language", Language(*block)));
  // Each pair is the label shown and the key looked up. "File version" and "Product version" come
  // up a second time here, now as the text the file carries instead of the number.
  static constexpr std::pair<const char*, const char*> kTexts[] = {
      {"Comments", "Comments"},          {"Company", "CompanyName"},
      {"Description", "FileDescription"}, {"File version", "FileVersion"},
      {"Internal name", "InternalName"}, {"Copyright", "LegalCopyright"},
      {"Trademarks", "LegalTrademarks"}, {"Original name", "OriginalFilename"},
      {"Private build", "PrivateBuild"}, {"Product name", "ProductName"},
      {"Product version", "ProductVersion"}, {"Special build", "SpecialBuild"},
  };
  for (const auto& [label, key] : kTexts) rows.push_back(Row(label, StringValue(*block, key)));
  return rows;
}

BOOL FillVersionList(HWND list, LPCSTR path) {
  if (!IsWindow(list)) return FALSE;
  (void)SendMessage(list, LB_RESETCONTENT, 0, 0);
  (void)SendMessage(list, WM_SETREDRAW, FALSE, 0);
  // Drawing is switched off while the old rows go and the new ones arrive, so the list doesn't
  // flicker; it must be switched on again before the repaint is requested.
  const bool full = VersionRowsInFull();
  for (const std::string& row : VersionRows(path, full)) {
    (void)SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  (void)SendMessage(list, WM_SETREDRAW, TRUE, 0);
  return InvalidateRect(list, nullptr, TRUE);
}

// Call this once per list box. A second call would store LISTBOXSUBCLASS as its own predecessor,
// and it would then call itself without end.
BOOL SubclassVersionList(HWND list) {
  if (!IsWindow(list)) return FALSE;
  const LONG_PTR previous = SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LISTBOXSUBCLASS));
  return SetProp(list, kPrevProcProp, reinterpret_cast<HANDLE>(previous));
}

}  // namespace zst

using namespace zst;

// Answers 0 when the first file's stamp can't be read, 1 when the second's can't, 2 when the first
// is newer, 3 when the second is newer and 4 when they count as the same. With both unreadable the
// answer is 0.
int COMPAREFILETIMESTAMPS(LPCSTR first, LPCSTR second) {
  const auto a = FileStamp(first);
  if (!a) return 0;
  const auto b = FileStamp(second);
  if (!b) return 1;
  if (b->date == a->date && b->time == a->time) return 4;
  // The time decides only between equal dates.
  const bool newer = b->date != a->date ? b->date > a->date : b->time > a->time;
  if (!newer) return 2;
  // This driver's 1993 copy is the same program as its 1990 one.
  if (SameNoCase(BaseName(Text(second)), "WBTRCALL.DLL") && a->date == DosDate(1990, 8, 28) &&
      b->date == DosDate(1993, 10, 13)) {
    // Answering 4 instead of 3 keeps COMPAREVERINFO from reporting the existing 1993 copy as newer
    // than a 1990 one being installed.
    return 4;
  }
  return 3;
}

// Answers a set of finding bits, where 0 means nothing was found against replacing the existing
// file. That is also the answer when the existing file fails the access check, when only the new
// file has version information, or when memory runs out.
DWORD COMPAREVERINFO(LPCSTR newFile, LPCSTR existingFile) {
  if (ANSIACCESS(existingFile, 4) != 0) return 0;
  DWORD handle = 0;
  const bool newHas = newFile && GetFileVersionInfoSize(newFile, &handle) != 0;
  const bool oldHas = GetFileVersionInfoSize(existingFile, &handle) != 0;
  // Time stamps count only when neither file has version information; the existing file is passed
  // second, so 3 means it is the newer one.
  if (!newHas && !oldHas) return COMPAREFILETIMESTAMPS(newFile, existingFile) == 3 ? kDateExistingNewer : 0;
  if (!newHas) return kVerNewHasNone;
  if (!oldHas) return 0;
  try {
    const auto newBlock = VersionBlock(newFile);
    const auto oldBlock = VersionBlock(existingFile);
    const auto n = newBlock ? Fixed(*newBlock) : std::nullopt;
    const auto o = oldBlock ? Fixed(*oldBlock) : std::nullopt;
    if (!n || !o) return 0;
    DWORD findings = 0;
    if (Version(o->dwFileVersionMS, o->dwFileVersionLS) > Version(n->dwFileVersionMS, n->dwFileVersionLS)) {
      findings |= kVerExistingNewer;
    }
    // CTL3D.DLL's product version moves on without its file version.
    if (!SameNoCase(BaseName(existingFile), "CTL3D.DLL") &&
        Version(o->dwProductVersionMS, o->dwProductVersionLS) > Version(n->dwProductVersionMS, n->dwProductVersionLS)) {
      findings |= kVerExistingNewer;
    }
    // Independent of the version findings, so both bits can be set together.
    if (o->dwFileOS != n->dwFileOS) findings |= kVerOtherSystem;
    return findings;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int GETFILEVERSION(LPCSTR path, LPSTR buffer) {
  try {
    const auto block = VersionBlock(path);
    const auto f = block ? Fixed(*block) : std::nullopt;
    // A file without version information gives an empty text and still answers 1; 0 is kept for
    // running out of memory. The buffer is taken to have room for kPathSize characters.
    CopyOut(buffer, kPathSize, f ? Dotted(f->dwFileVersionMS, f->dwFileVersionLS) : std::string());
    return 1;
  } catch (const std::bad_alloc&) {
    CopyOut(buffer, kPathSize, "");
    return 0;
  }
}

// Date 0x151C with time 0x6C20 becomes "Aug 28, 1990 at 1:33:00p". Hours 0 and 12 both show as 12,
// told apart by the final letter, and seconds are always even. Answers null for an unreadable
// stamp or a null buffer.
LPSTR GETFORMATDATEOFFILE(LPCSTR path, LPSTR buffer) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  const auto s = FileStamp(path);
  if (!s || !buffer) return nullptr;
  const int month = (s->date >> 5) & 0x0F;
  const int hour = s->time >> 11;
  // The four month bits can also hold 0 or 13 to 15, which would index outside the table; those
  // give an empty name.
  const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "";
  (void)wnsprintf(buffer, kPathSize, "%s %i, %i at %i:%02i:%02i%c", name, s->date & 0x1F, 1980 + (s->date >> 9),
                  hour % 12 == 0 ? 12 : hour % 12, (s->time >> 5) & 0x3F, (s->time & 0x1F) * 2, hour < 12 ? 'a' : 'p');
  return buffer;
}

LRESULT LISTBOXSUBCLASS(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL || message == WM_VSCROLL) {
    // The parent gets a command in the 16-bit layout, with the window handle in the low word and
    // the code 1 in the high word. It is posted, so it waits in the queue while the scroll itself
    // goes on to the former procedure.
    const auto handle = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(window));
    (void)PostMessage(GetParent(window), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(window)), MAKELONG(handle, 1));
  }
  const auto previous = reinterpret_cast<WNDPROC>(GetProp(window, kPrevProcProp));
  // Covers messages that arrive while the property is not set, such as between the two steps of
  // SubclassVersionList.
  if (!previous) return DefWindowProc(window, message, wParam, lParam);
  return CallWindowProc(previous, window, message, wParam, lParam);
}
