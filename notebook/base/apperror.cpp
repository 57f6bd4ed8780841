/*
 * Ends the program on a fatal error or a failed assertion and builds the text shown before that. A
 * fatal error goes once through reserves, box and emergency handlers, guarded by the memory
 * manager's fatal flag; a nested or repeated call skips these and goes straight to the hook and
 * the abort. An assertion takes its own path: revision number, text, box, hook, then a trap. Both
 * paths share one per-task state, which holds the hook and the fixed text buffers.
 */
#include "notebook/base/apperror.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "notebook/base/memmgr.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"

namespace {

// A location is appended only while more than this much room is left.
constexpr UINT kLocationRoom = 128;
// The longest prompt loaded from the string table.
constexpr int kMaxPromptLength = 512;
constexpr UINT kCaptionId = 857;
constexpr std::size_t kFileNameSize = 260;
constexpr std::size_t kRevisionSize = 12;
// The platform formats at most 1024 characters.
constexpr std::size_t kAssertTextSize = 1025;

// The text buffers stay separate because the revision in one is formatted into the assertion text
// in another; source and target must not overlap.
struct AppErrorTaskState {
  AppFatalErrorHook hook = nullptr;
  std::array<char, kFileNameSize> fileName{};
  std::array<char, kAssertTextSize> assertText{};
  std::array<char, kRevisionSize> revision{};
};

AppErrorTaskState& appErrorState() { return kernel::TaskState<AppErrorTaskState>(); }

HINSTANCE programInstance() { return kernel::GetTaskInstance(); }

// Text appended into a fixed buffer, cut where the room ends.
class BoundedText {
 public:
  // The room is borrowed and must outlive this object. Nothing is written, not even a zero, before
  // the first Append.
  explicit BoundedText(std::span<char> room) : m_room(room) {}
  // Bytes left, the terminating zero included.
  std::size_t Left() const { return m_room.size() - m_used; }
  void Append(std::string_view s) {
    // An empty room has no byte for the zero, and Left() - 1 would wrap round to a huge count.
    if (m_room.empty()) return;
    // m_used stays below the room's size, so the zero always fits: with 10 bytes of room and 7
    // used, at most 2 more are copied.
    const std::size_t n = std::min(s.size(), Left() - 1);
    std::memcpy(m_room.data() + m_used, s.data(), n);
    m_used += n;
    m_room[m_used] = '\0';
  }

 private:
  std::span<char> m_room;
  std::size_t m_used = 0;
};

// The file name without folder and extension.
std::string_view baseName(std::string_view path) {
  // The folder is cut before the dot is searched, so a dot in a folder name is not taken for the
  // extension: "src.old/note" gives "note", and "a.b.cpp" gives "a.b".
  const std::size_t slash = path.find_last_of("\\/:");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// The string of a built-in prompt.
UINT builtInTextId(int nIDPrompt) {
  switch (nIDPrompt) {
    case kAppPromptMemory: return 959;
    case kAppPromptUncaught: return 967;
    case kAppPromptResources: return 968;
    default: return 957;
  }
}

// The prompt's text into the buffer; a string that cannot be loaded gives
// the internal-error text.
void loadPrompt(std::span<char> buf, int nIDPrompt) {
  // Needs at least one byte of room; AppFatalErrorBox turns an empty buffer away first.
  buf[0] = '\0';
  if (nIDPrompt > 0) {
    const int cch = static_cast<int>(std::min<std::size_t>(kMaxPromptLength + 1, buf.size()));
    // A positive id that yields no characters becomes kAppPromptInternal, which has no case of its
    // own in builtInTextId and so selects text 957.
    if (LoadString(programInstance(), static_cast<UINT>(nIDPrompt), buf.data(), cch) > 0) return;
    nIDPrompt = kAppPromptInternal;
  }
  lstrcpyn(buf.data(), MmText(builtInTextId(nIDPrompt)), static_cast<int>(buf.size()));
}

[[noreturn]] void endProgram(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine) {
  const AppFatalErrorHook hook = appErrorState().hook;
  // The hook may leave by throwing. If it returns, the abort keeps the promise of [[noreturn]].
  if (hook != nullptr) hook(nAction, nIDPrompt, lpszFile, nLine);
  std::abort();
}

}  // namespace

void AppFatalError(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine) {
  if (!MmIsFatal()) {
    // Set before the box and the handlers run, so that a fatal error raised inside either finds
    // the flag and ends the program instead of recursing.
    MmSetFatal();
    // Given back first, so that the box and the handlers can draw on this memory.
    if (MmHasManager()) MmFreeReserves();
    if (nIDPrompt != 0) AppFatalErrorBox(nIDPrompt, lpszFile, nLine);
    // Runs after the box is answered, and also for prompt 0, which shows no box.
    if (MmHasManager()) MmRunEmergencyHandlers(nAction);
  }
  endProgram(nAction, nIDPrompt, lpszFile, nLine);
}

int AppFatalErrorBox(int nIDPrompt, LPCSTR lpszFile, long nLine) {
  if (nIDPrompt == 0 || !MmHasManager()) return 0;
  const std::span<char> buf = MmMessageBuffer();
  if (buf.empty()) return 0;
  loadPrompt(buf, nIDPrompt);
  const bool hasFile = lpszFile != nullptr && lpszFile[0] != '\0';
  if (hasFile || nLine != 0) {
    // The location starts on the prompt's terminating zero and overwrites it, so the room passed
    // on counts that byte: 40 characters in a 512-byte buffer leave 472.
    const std::size_t len = std::strlen(buf.data());
    AppFormatErrorLocation(buf.data() + len, static_cast<UINT>(buf.size() - len),
                           hasFile ? lpszFile : nullptr, nLine);
  }
  return MessageBox(nullptr, buf.data(), MmText(kCaptionId), MB_SYSTEMMODAL | MB_ICONHAND);
}

BOOL AppFormatErrorLocation(LPSTR p, UINT cbLeft, LPCSTR lpszFile, long nLine) {
  if (p == nullptr || cbLeft <= kLocationRoom) return FALSE;
  BoundedText text({p, cbLeft});
  text.Append("\n");
  if (lpszFile != nullptr) {
    // The room is measured again after each piece. With cbLeft 129 the line break is written, 128
    // bytes remain, and the name is refused; the text so far stays terminated.
    if (text.Left() <= kLocationRoom) return FALSE;
    text.Append(baseName(lpszFile));
  }
  if (nLine != 0) {
    if (text.Left() <= kLocationRoom) return FALSE;
    // The line is a 32-bit value, as callers store it.
    const DWORD value = static_cast<DWORD>(nLine);
    char number[32];
    // 0x000501A2 has the high word 5 and shows as 0x5:1a2. 1200 has the high word 0, and
    // 0x80000010 one that is negative as a SHORT, so both show in decimal.
    if (static_cast<SHORT>(HIWORD(value)) > 0) {
      wnsprintf(number, sizeof number, "%-#x:%-x", static_cast<UINT>(HIWORD(value)),
                static_cast<UINT>(LOWORD(value)));
    } else {
      wnsprintf(number, sizeof number, "%-ld", static_cast<LONG>(value));
    }
    text.Append(number);
  }
  return TRUE;
}

void AppFatalErrorAt(WORD /*wOffset*/, HGLOBAL /*hCodeSeg*/, UINT nAction, int nIDPrompt) {
  // No global block here is ever a code segment of a module, so neither a
  // file name nor a code address can be had.
  std::array<char, kFileNameSize>& fileName = appErrorState().fileName;
  fileName[0] = '\0';
  AppFatalError(nAction, nIDPrompt, fileName.data(), 0);
}

AppFatalErrorHook SetAppFatalErrorHook(AppFatalErrorHook hook) {
  AppErrorTaskState& st = appErrorState();
  const AppFatalErrorHook previous = st.hook;
  st.hook = hook;
  return previous;
}

void AppThrowFatalError(UINT nAction, int nIDPrompt, LPCSTR lpszFile, long nLine) {
  throw AppFatalErrorException(nAction, nIDPrompt, lpszFile, nLine);
}

void AppFatalErrorForException(const CException& e) {
  int prompt = kAppPromptUncaught;
  if (dynamic_cast<const CMemoryException*>(&e) != nullptr) prompt = kAppPromptMemory;
  AppFatalError(2, prompt, nullptr, 0);
}

LPCSTR AppAssertionText(LPCSTR lpszFile, LPCSTR lpszRevision, long nLine, LPCSTR lpszCondition,
                        LPCSTR lpszComment) {
  std::array<char, kAssertTextSize>& text = appErrorState().assertText;
  const bool comment = lpszComment != nullptr;
  // Null arguments are replaced because %s needs a valid string. The output is cut at the buffer's
  // size, so a very long condition or comment can push out the closing line.
  wnsprintf(text.data(), static_cast<int>(text.size()),
            "App:\t%s\nFile:\t%s\nRev.:\t%s\nLine:\t%ld\n\nFailed Condition:\n%s%s%s\n\n"
            "Press Ok to Exit",
            "MDDATA.EXE", lpszFile != nullptr ? lpszFile : "",
            lpszRevision != nullptr ? lpszRevision : "unknown", static_cast<LONG>(nLine),
            lpszCondition != nullptr ? lpszCondition : "", comment ? "\n\nComment:\n" : "",
            comment ? lpszComment : "");
  return text.data();
}

void AppAssertFailed(LPCSTR lpszComment, LPCSTR lpszCondition, long nLine, LPCSTR lpszRevision,
                     LPCSTR lpszFile) {
  const LPCSTR text = AppAssertionText(lpszFile, AppRevisionNumber(lpszRevision), nLine,
                                       lpszCondition, lpszComment);
  MessageBeep(0);
  MessageBox(nullptr, text, "Assertion Failed!", MB_TASKMODAL | MB_ICONHAND);
  // Called only after the box is answered. This path neither tests nor sets the fatal flag, and it
  // runs no emergency handlers.
  if (const AppFatalErrorHook hook = appErrorState().hook) hook(0, 0, lpszFile, nLine);
  std::raise(SIGTRAP);
  // Reached when SIGTRAP is ignored or its handler returns.
  std::abort();
}

void AppRunTimeAssert(LPCSTR lpszCondition, LPCSTR lpszFile, unsigned nLine) {
  AppAssertFailed(nullptr, lpszCondition, static_cast<long>(nLine), nullptr, lpszFile);
}

LPCSTR AppRevisionNumber(LPCSTR lpszRevisionString) {
  if (lpszRevisionString == nullptr) return nullptr;
  const std::string_view s(lpszRevisionString);
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return nullptr;
  // In "$Revision:   1.296  $" the colon is at 9, the number starts at 13 and the closing dollar
  // is at 20; the slice "1.296  " is then trimmed to "1.296".
  const std::size_t start = s.find_first_not_of(" \t\r\n", colon + 1);
  if (start == std::string_view::npos) return nullptr;
  const std::size_t dollar = s.find('$', start);
  if (dollar == std::string_view::npos) return nullptr;
  std::string_view number = s.substr(start, dollar - start);
  const std::size_t last = number.find_last_not_of(" \t\r\n");
  number = last == std::string_view::npos ? std::string_view() : number.substr(0, last + 1);
  std::array<char, kRevisionSize>& buf = appErrorState().revision;
  // At most 11 characters fit beside the zero. A longer number is refused rather than cut, since a
  // shortened one would name another revision.
  if (number.empty() || number.size() >= buf.size()) return nullptr;
  std::memcpy(buf.data(), number.data(), number.size());
  buf[number.size()] = '\0';
  return buf.data();
}
