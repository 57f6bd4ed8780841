/*
 * Collects the caller's port, modem and product data with the service settings into one block of
 * memory, then loads ENROLL.DLL and hands that block to its InitiateEnroll. ENROLLPRODUCT settles
 * the media library's path first, then fills the communication and product parts, and runs the
 * wizard last. The block belongs to the task's state and stays at one address until WEP drops it,
 * because its parts refer to each other by selector and offset. Most failures on the way end in a
 * message box and ENROLL_LOAD_FAILED.
 */
#include "registration/product/enrmddata.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/pc/pc.h"
#include "platform/user/msgbox.h"
#include "registration/wizard/enroll.h"

using namespace enroll;

namespace enrmddata {
namespace {

constexpr char kZcommIni[] = "ZCOMM.INI";
constexpr char kModule[] = "ENRMDDATA";
constexpr std::size_t kPathSize = 256;
constexpr std::size_t kSettingSize = 64;

// The blocks live in the task's state, which a far pointer reaches through
// one selector over the whole record; ENROLL and the media library keep
// pointers into it for the wizard's run.
struct Blocks {
  EnrollAppBlock app;
  EnrollProductEntry entry;
  EnrollProductInfo info;
  EnrollCommBlock comm;
  char mediaPath[kPathSize];
  char enrollPath[kPathSize];
  char number[kSettingSize + 2];  // each with CR LF
  char login1[kSettingSize + 2];
  char login2[kSettingSize + 2];
  char shortText[kSettingSize];
  char abortText[40];
};

// Must not be copied: the selector describes the address of this object's own blocks, so a copy
// would point into the original and free the same selector twice.
struct ProductState {
  Blocks blocks{};
  WORD selector = 0;
  WORD mode = 0;

  // selector stays 0 when none could be had; ENROLLPRODUCT tests for that before it fills
  // anything.
  ProductState() : selector(pc::HostSelector(&blocks, sizeof blocks)) {}
  ~ProductState() {
    if (selector) (void)FreeSelector(selector);
  }
  ProductState(const ProductState&) = delete;
  ProductState& operator=(const ProductState&) = delete;

  // The far pointer to a part of the blocks (0 without a selector).
  DWORD Far(const void* p) const {
    // p must point into blocks. The offset goes into the low word and the selector into the high
    // one, so a part 300 bytes in gives offset 300. The offset is a WORD, so blocks has to stay
    // within 64 KB.
    if (!selector) return 0;
    const auto off = static_cast<const char*>(p) - reinterpret_cast<const char*>(&blocks);
    return MAKELONG(static_cast<WORD>(off), selector);
  }
};

// Cuts the text to N - 1 characters and clears the rest, so the field is terminated. The text must
// not lie in the field itself, which is cleared before the copy.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A service setting, with CR LF when asked.
template <std::size_t N>
void ReadSetting(const char* key, char (&field)[N], bool crlf) {
  // A value holds at most 63 characters. With CR LF and the terminator that makes 66 bytes, just
  // the kSettingSize + 2 of the fields that take a line end, so the line end is not cut off.
  char value[kSettingSize] = {};
  GetPrivateProfileString(kServiceSection, key, "", value, sizeof value, kSettingsFile);
  std::string text = value;
  if (crlf) text += "\r\n";
  SetText(field, text);
}

// The caller's text, cut to 31 characters; a far pointer that does not
// reach a byte ends it.
std::string CallerText(DWORD far) {
  // Each byte is checked on its own, so a short text close to the end of its segment is still
  // read. From offset 0xFFFE two bytes can be read; the third would be at 0x10000 and ends the
  // text instead of wrapping to the segment's start. A far pointer of 0 gives an empty text.
  std::string text;
  for (DWORD i = 0; far && i < kMaxProductText; ++i) {
    const DWORD offset = LOWORD(far) + i;
    const BYTE* b = offset > 0xFFFF ? nullptr : pc::SelectorPointer(HIWORD(far), offset, 1);
    if (!b || *b == 0) break;
    text += static_cast<char>(*b);
  }
  return text;
}

// A forward slash counts too, so "C:/ZC/" gets no second separator.
bool EndsInSeparator(std::string_view folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}

// folder + "\" + name into a 256-byte buffer; false when it does not fit.
bool JoinPath(std::string folder, const char* name, char (&out)[kPathSize]) {
  // out is filled even when the path is too long, cut to 255 characters, because the callers show
  // it in the failure box.
  if (!EndsInSeparator(folder)) folder += '\\';
  folder += name;
  SetText(out, folder);
  return folder.size() < kPathSize;
}

std::string HomeDir() {
  char dir[kPathSize] = {};
  GetPrivateProfileString("Enrollment", "HOMEDIR", "", dir, sizeof dir, kZcommIni);
  return dir;
}

std::string WindowsFolder() {
  char dir[kPathSize] = {};
  // When the buffer is too small the call answers the size it needs, not a length copied, so such
  // a value must not be used as the string's length.
  const UINT n = GetWindowsDirectory(dir, sizeof dir);
  return n < sizeof dir ? std::string(dir, n) : std::string();
}

// Without HOMEDIR, ENROLL comes from our own folder, never the current one.
std::string OwnFolder() {
  char file[kPathSize] = {};
  const int n = GetModuleFileName(GetModuleHandle(kModule), file, sizeof file);
  std::string path(file, n > 0 ? n : 0);
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void FillComm(ProductState& s, DWORD port, DWORD initText, WORD speedCode, WORD dialling) {
  Blocks& b = s.blocks;
  EnrollCommBlock& c = b.comm;
  // Fields not set below are zero, and nothing stays from an earlier call.
  std::memset(&c, 0, sizeof c);
  // The port comes packed in one DWORD: 0x02F80003 gives base 0x2F8 and IRQ 3.
  c.portBase = HIWORD(port);
  c.portIrq = LOWORD(port);
  c.speedCode = speedCode;
  c.const1A = 3;
  c.const20 = 4;
  // The sense is reversed: a dialling of 0 turns pulse dialling on, any other value turns it off.
  c.pulseDialling = dialling == 0 ? 1 : 0;
  c.const24 = 1;
  c.const26 = 1000;
  // The caller's value is stored as it is and its text is not copied into the blocks, so what it
  // points to must last as long as the wizard uses it.
  c.initText = initText;
  ReadSetting("Number", b.number, true);
  ReadSetting("Login1", b.login1, true);
  ReadSetting("Login2", b.login2, true);
  // Our media library uses no short text, so it is passed as it stands.
  ReadSetting("Text", b.shortText, false);
  SetText(b.abortText, "Hit Control-X to abort the transfer");
  // The texts sit in the blocks rather than in local variables because Far can only reach there,
  // and because they must outlive this call.
  c.serviceNumber = s.Far(b.number);
  c.login1 = s.Far(b.login1);
  c.login2 = s.Far(b.login2);
  c.shortText = s.Far(b.shortText);
  c.abortText = s.Far(b.abortText);
}

// Clears app, entry and info one by one, not the whole of blocks: by now the media path and the
// communication block are already filled in.
void FillProduct(ProductState& s, HWND owner, WORD modemPresent, DWORD text) {
  Blocks& b = s.blocks;
  std::memset(&b.app, 0, sizeof b.app);
  // The block has 16 bits for the window, so only the low word of the handle is passed.
  b.app.owner = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(owner) & 0xFFFF);
  b.app.mediaPath = s.Far(b.mediaPath);
  // The no-mail flag is set in each case, the no-modem flag only when modemPresent is 0.
  b.app.flags = ENROLL_NO_MAIL | (modemPresent == 0 ? ENROLL_NO_MODEM : 0);
  b.app.commBlock = s.Far(&b.comm);
  std::memset(&b.entry, 0, sizeof b.entry);
  SetText(b.entry.key, "Mundeo");
  SetText(b.entry.mediaName, "RivezEdevo");
  // The pointer can be set before info is filled, as its address does not change.
  b.entry.info = s.Far(&b.info);
  std::memset(&b.info, 0, sizeof b.info);
  SetText(b.info.name, "Mundeo Personal Conferencing");
  SetText(b.info.version, "1.6");
  SetText(b.info.text, CallerText(text));
}

// The box shows the path that was tried. Callers return this result directly, so each failure that
// comes through here gives the same code.
SHORT Failure(HWND owner, const char* path) {
  // The box's answer changes nothing: there is only OK.
  (void)MessageBox(owner, path, "Enrollment Failure", MB_OK | MB_ICONSTOP);
  return ENROLL_LOAD_FAILED;
}

SHORT RunWizard(ProductState& s, HWND owner) {
  Blocks& b = s.blocks;
  const std::string home = HomeDir();
  // HOMEDIR decides where both libraries are sought, but the fallbacks differ: this module's own
  // folder here, the Windows folder for the media library.
  if (!JoinPath(home.empty() ? OwnFolder() : home, "ENROLL.DLL", b.enrollPath)) return Failure(owner, b.enrollPath);
  HINSTANCE lib = LoadLibrary(b.enrollPath);
  // LoadLibrary reports an error as a value below HINSTANCE_ERROR, not only as null. Such a value
  // is no module, so there is nothing to free on this path.
  if (reinterpret_cast<std::uintptr_t>(lib) < HINSTANCE_ERROR) return Failure(owner, b.enrollPath);
  auto initiate = reinterpret_cast<InitiateEnrollProc>(GetProcAddress(lib, "InitiateEnroll"));
  // From here on the library is loaded, so each way out has to free it.
  if (!initiate) {
    (void)FreeLibrary(lib);
    return Failure(owner, b.enrollPath);
  }
  // The two outer blocks are passed as ordinary pointers, while the links inside them are far
  // pointers made by Far. The library may be freed only after this call returns, since its code is
  // running until then.
  const SHORT result = initiate(&b.app, &b.entry, s.mode);
  (void)FreeLibrary(lib);
  return result;
}

}  // namespace

}  // namespace enrmddata

using namespace enrmddata;

SHORT ENROLLPRODUCT(WORD mode, DWORD text, HWND owner, DWORD port, DWORD initText, WORD speedCode,
                    WORD dialling, WORD modemPresent) {
  // The same state serves each call in the task, so a later call overwrites the blocks of the one
  // before.
  ProductState& s = kernel::TaskState<ProductState>();
  // Without a selector every Far would be 0 and the wizard would get blocks without their texts,
  // so this comes before any filling.
  if (!s.selector) return Failure(owner, "ENROLL.DLL");
  s.mode = mode;
  const std::string home = HomeDir();
  // Only the length of the path is checked here, not whether the file exists.
  if (!JoinPath(home.empty() ? WindowsFolder() : home, "PHONELNK.dll", s.blocks.mediaPath)) {
    return Failure(owner, s.blocks.mediaPath);
  }
  FillComm(s, port, initText, speedCode, dialling);
  FillProduct(s, owner, modemPresent, text);
  return RunWizard(s, owner);
}

namespace {

int LibMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }

// Dropping the state runs its destructor, which frees the selector; far pointers into the blocks
// are invalid from then on.
int WEP(int) {
  kernel::DropTaskState<ProductState>();
  return 1;
}

const kernel::LibraryExport kEntries[] = {
    {1, "WEP", kernel::ExportProc(&WEP)},
    {3, "ENROLLPRODUCT", kernel::ExportProc(&ENROLLPRODUCT)},
};

const kernel::LibraryExports kExports = {"ENRMDDATA", kEntries, std::size(kEntries), &LibMain};

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
