#include "notebook/base/vxutil.h"

#include <array>
#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "notebook/base/apperror.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"

namespace {

constexpr UINT kCaptionId = 857;
constexpr UINT kMissingStringId = 738;
constexpr char kMissingString[] = "The string resource with ID %d could not be found.";
// A string is loaded with at most 255 characters and expanded within the
// 1024 bytes of its text.
constexpr std::size_t kMaxResString = 255;
constexpr UINT kMessageSize = 1024;
// The platform formats at most 1024 characters; one more shows a cut.
constexpr std::size_t kFormatRoom = 1026;
// Nesting of references inside inserted texts; deeper ones stay as they are.
constexpr int kMaxRefDepth = 4;
constexpr std::size_t kMaxIdDigits = 5;
constexpr std::size_t kMaxArgDigits = 10;

// A reference made by AppStringArg. Its text names it by a number that is
// never reused, not by its address: a text that names a number freely (one
// that came from a peer, say) can then free nothing but a live reference of
// the same string.
struct StringArg {
  UINT id = 0;
  std::array<char, 24> text{};
};

struct VxTaskState {
  std::map<DWORD, StringArg> args;
  DWORD nextArg = 1;
  char empty[1] = {};  // what AppStringArg answers without memory
};

VxTaskState& vxState() { return kernel::TaskState<VxTaskState>(); }

HINSTANCE programInstance() { return kernel::GetTaskInstance(); }

void freeStringArg(UINT nID, std::uint64_t number) {
  VxTaskState& st = vxState();
  if (number > 0xFFFFFFFFu) return;
  const auto it = st.args.find(static_cast<DWORD>(number));
  if (it != st.args.end() && it->second.id == nID) st.args.erase(it);
}

// A reference at the start of s: "%#" id "s" or "%#" id "@" number "s".
struct StringRef {
  std::size_t length = 0;  // 0: none
  UINT id = 0;
  bool isArg = false;
  std::uint64_t number = 0;
};

// Up to max decimal digits at s[pos]; the count read.
std::size_t readDigits(std::string_view s, std::size_t pos, std::size_t max, std::uint64_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < max && pos + n < s.size() && s[pos + n] >= '0' && s[pos + n] <= '9') {
    value = value * 10 + static_cast<unsigned>(s[pos + n] - '0');
    ++n;
  }
  return n;
}

StringRef parseRef(std::string_view s) {
  StringRef ref;
  std::uint64_t id = 0;
  std::size_t pos = 2;
  const std::size_t idDigits = readDigits(s, pos, kMaxIdDigits, id);
  if (idDigits == 0) return ref;
  pos += idDigits;
  if (pos < s.size() && s[pos] == '@') {
    const std::size_t n = readDigits(s, pos + 1, kMaxArgDigits, ref.number);
    if (n == 0) return ref;
    pos += 1 + n;
    ref.isArg = true;
  }
  if (pos >= s.size() || s[pos] != 's') return StringRef{};
  ref.length = pos + 1;
  ref.id = static_cast<UINT>(id);
  return ref;
}

std::string loadResString(HINSTANCE hInst, UINT nID, int depth);

// The expansion of in, cut at limit characters. Once the limit is reached
// no more texts are loaded, but the rest is still scanned so that every
// AppStringArg reference in it is freed.
std::string expand(std::string_view in, HINSTANCE hInst, int depth, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '%') {
      if (out.size() < limit) out += in[i];
      ++i;
      continue;
    }
    const bool escaped = !out.empty() && out.back() == '\\';
    if (escaped || i + 1 >= in.size() || in[i + 1] != '#') {
      // An escaped percent sign stands alone; any other keeps the
      // character after it, unexpanded.
      const std::size_t n = escaped ? 1 : std::min<std::size_t>(2, in.size() - i);
      if (out.size() < limit) out.append(in.substr(i, n));
      i += n;
      continue;
    }
    const StringRef ref = parseRef(in.substr(i));
    if (ref.length == 0 || depth >= kMaxRefDepth) {
      if (out.size() < limit) out.append("%#");
      i += 2;
      continue;
    }
    if (ref.isArg) freeStringArg(ref.id, ref.number);
    if (out.size() < limit) out += loadResString(hInst, ref.id, depth + 1);
    i += ref.length;
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string loadResString(HINSTANCE hInst, UINT nID, int depth) {
  char text[kMaxResString + 1];
  if (LoadString(hInst, nID, text, sizeof text) > 0) {
    return expand(text, hInst, depth, kMessageSize - 1);
  }
  char format[kMaxResString + 1];
  if (LoadString(hInst, kMissingStringId, format, sizeof format) == 0) {
    lstrcpyn(format, kMissingString, sizeof format);
  }
  char missing[kMessageSize];
  wnsprintf(missing, sizeof missing, format, static_cast<int>(nID));
  return missing;
}

// A block for the message text, NULL when memory cannot be had.
std::unique_ptr<char[]> allocMessage() {
  try {
    return std::make_unique<char[]>(kMessageSize);
  } catch (const CException&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// Disables the task's other windows for its lifetime.
class TaskWindowsDisabled {
 public:
  TaskWindowsDisabled() { DisableTaskWindows(&m_state, GetCurrentTask(), TRUE); }
  TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
  TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;
  ~TaskWindowsDisabled() { EnableTaskWindows(&m_state); }
  HWND Top() const { return m_state.hwndTop; }

 private:
  TASKWINDOWSTATE m_state;
};

}  // namespace

int AppMessageBoxV(HWND /*hwnd*/, UINT nIDText, UINT nIDCaption, UINT nType, va_list args) {
  const TaskWindowsDisabled disabled;
  const std::unique_ptr<char[]> text = allocMessage();
  if (text == nullptr) AppFatalError(2, kAppPromptMemory, "vxutil", 456);
  FormatResStringV(text.get(), kMessageSize, nIDText, args);
  const UINT captionId = nIDCaption == kAppDefaultCaption ? kCaptionId : nIDCaption;
  const std::string caption = LoadResString(programInstance(), captionId);
  return MessageBox(disabled.Top(), text.get(), caption.c_str(), nType);
}

int AppMessageBox(UINT nIDText, UINT nIDCaption, UINT nType, ...) {
  va_list args;
  va_start(args, nType);
  const int answer = AppMessageBoxV(nullptr, nIDText, nIDCaption, nType, args);
  va_end(args);
  return answer;
}

int AppMessageBoxHwnd(HWND hwnd, UINT nIDText, UINT nIDCaption, UINT nType, ...) {
  va_list args;
  va_start(args, nType);
  const int answer = AppMessageBoxV(hwnd, nIDText, nIDCaption, nType, args);
  va_end(args);
  return answer;
}

int AppMessageBoxWnd(CWnd* /*pWnd*/, UINT nIDText, UINT nIDCaption, UINT nType, ...) {
  va_list args;
  va_start(args, nType);
  const int answer = AppMessageBoxV(nullptr, nIDText, nIDCaption, nType, args);
  va_end(args);
  return answer;
}

int FormatResString(LPSTR lpszBuf, UINT cbBuf, UINT nID, ...) {
  va_list args;
  va_start(args, nID);
  const int n = FormatResStringV(lpszBuf, cbBuf, nID, args);
  va_end(args);
  return n;
}

int FormatResStringV(LPSTR lpszBuf, UINT cbBuf, UINT nID, va_list args) {
  if (lpszBuf == nullptr || cbBuf == 0) return -1;
  const HINSTANCE hInst = programInstance();
  const std::string format = LoadResString(hInst, nID);
  // Formatted with one byte more than the caller's room, so that a text
  // that does not fit shows as one.
  char formatted[kFormatRoom];
  const int room = static_cast<int>(std::min<std::size_t>(cbBuf, kFormatRoom - 1)) + 1;
  const int n = wvnsprintf(formatted, room, format.c_str(), args);
  const bool fits = static_cast<UINT>(n) < cbBuf;
  kernel::CopyCut(lpszBuf, cbBuf, formatted);
  ExpandStringRefs(lpszBuf, lpszBuf, hInst, cbBuf);
  return fits ? n : -1;
}

int ExpandStringRefs(LPSTR lpszOut, LPCSTR lpszIn, HINSTANCE hInst, UINT cbOut) {
  if (lpszOut == nullptr || cbOut == 0) return 0;
  if (lpszIn == nullptr || lpszIn[0] == '\0') {
    lpszOut[0] = '\0';
    return 0;
  }
  const std::string text = expand(lpszIn, hInst, 0, cbOut - 1);
  kernel::CopyCut(lpszOut, cbOut, text);
  return static_cast<int>(text.size());
}

std::string LoadResString(HINSTANCE hInst, UINT nID) {
  try {
    return loadResString(hInst, nID, 0);
  } catch (const CMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  AppFatalError(2, kAppPromptMemory, "vxutil", 347);
}

LPSTR AppStringArg(UINT nID) {
  VxTaskState& st = vxState();
  try {
    if (st.nextArg == 0) st.nextArg = 1;  // 0 names none
    const DWORD number = st.nextArg++;
    StringArg& arg = st.args[number];
    arg.id = nID;
    wnsprintf(arg.text.data(), static_cast<int>(arg.text.size()), "%%#%u@%lus", nID, number);
    return arg.text.data();
  } catch (const CException&) {
  } catch (const std::bad_alloc&) {
  }
  st.empty[0] = '\0';
  return st.empty;
}

std::size_t AppStringArgsLive() { return vxState().args.size(); }
