// The window's settings in MDDATA.INI, section "MDDATA User Info": read at
// start-up, written when the frame is destroyed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/profile.h"
#include "platform/user/menu.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"

#include "notebook/model/picfile.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr int kListChars = 80;
constexpr int kToolChars = 100;
constexpr int kPathChars = 260;

// Keeps the low 16 bits as a signed number. The default -1 stays -1, and flags stored as 40000
// come back as -25536, which the callers' cast to WORD turns into 40000 again.
int ReadInt(const char* key, int def) {
  return static_cast<int>(static_cast<short>(GetPrivateProfileInt(kMdUserSection, key, def, kMdIniFile)));
}

std::string ReadText(const char* key, int cch) {
  // The extra character is for the terminator. Longer text is cut to cch characters, and a missing
  // key gives an empty string.
  std::vector<char> buf(static_cast<std::size_t>(cch) + 1, '\0');
  static_cast<void>(GetPrivateProfileString(kMdUserSection, key, "", buf.data(), cch + 1, kMdIniFile));
  return buf.data();
}

// A failed write is only reported on stderr; the callers are not told and carry on.
void WriteText(const char* key, const std::string& value) {
  if (!WritePrivateProfileString(kMdUserSection, key, value.c_str(), kMdIniFile))
    std::fprintf(stderr, "mddata: %s could not be written to %s\n", key, kMdIniFile);
}

void WriteInt(const char* key, int value) { WriteText(key, std::to_string(value)); }

// The numbers of a list, each ending at the next comma; a list with fewer
// numbers than its format gives only the leading ones.
std::vector<int> ReadList(const char* key, std::size_t most) {
  const std::string text = ReadText(key, kListChars);
  std::vector<int> out;
  const char* p = text.c_str();
  while (*p != '\0' && out.size() < most) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // Nothing numeric stands here, so the list ends: "5,,7" gives only 5. Text after a number is
    // skipped up to the comma, so "10,20x,30" gives 10, 20 and 30.
    if (end == p) break;
    out.push_back(static_cast<int>(v));
    while (*end != '\0' && *end != ',') ++end;
    if (*end != ',') break;
    p = end + 1;
  }
  return out;
}

// Writes the form that ReadList takes apart again: 10 and -4 become "10,-4".
std::string Join(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) {
    if (!s.empty()) s += ',';
    s += std::to_string(v);
  }
  return s;
}

}  // namespace

// Any value but 1 counts as 0. This has to run before the mode flags, split and placement are
// read, because m_screenMode chooses their keys.
void CMainFrame::ReadScreenMode() { m_screenMode = ReadInt("ScreenMode", 0) == 1 ? 1 : 0; }

void CMainFrame::ReadModeFlags() {
  // Full screen and desktop keep separate flags, each with its own default, so a change in one
  // mode leaves the other alone.
  m_modeFlags = m_screenMode == 1 ? static_cast<WORD>(ReadInt("FullModeFlags", kFullModeDefault))
                                  : static_cast<WORD>(ReadInt("DesktopModeFlags", kDesktopModeDefault));
  NbProgram().picturePacking = (m_modeFlags & kModeJpegPacking) != 0 ? 2 : 1;
}

int CMainFrame::ReadSplitPosition() const {
  // A result of -1 means that no split is stored; RestorePlacement then uses the bottom of the
  // client area.
  return ReadInt(m_screenMode == 1 ? "FullSplitPosition" : "SplitPosition", -1);
}

void CMainFrame::ReadToolboxPosition() {
  const std::vector<int> n = ReadList("ToolboxPosition", 2);
  const int x = n.size() > 0 ? n[0] : 0;
  // Each number falls back separately: a list with just one number gives x, while y becomes the
  // caption height plus 4.
  const int y = n.size() > 1 ? n[1] : GetSystemMetrics(SM_CYCAPTION) + 4;
  m_annotationSet.SetWord(50, static_cast<WORD>(x));
  m_annotationSet.SetWord(52, static_cast<WORD>(y));
}

void CMainFrame::WriteToolboxPosition() {
  // Unless the tools window exists and floats, the position stored earlier stays in the file.
  if (!m_annotationTools || (m_modeFlags & kModeFloatingTools) == 0) return;
  const auto pos = static_cast<DWORD>(m_annotationTools.Send(ZNBX_GETPOS, 0, 0));
  // The window packs x in the low word and y in the high word. The cast to short keeps the sign:
  // 0xFFFB is written as -5 and not as 65531.
  WriteText("ToolboxPosition", Join({static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))}));
}

POINT CMainFrame::ReadListerPosition() const {
  const std::vector<int> n = ReadList("PageListerPosition", 2);
  return POINT{n.size() > 0 ? n[0] : 0, n.size() > 1 ? n[1] : 0};
}

void CMainFrame::WriteListerPosition(POINT pt) const { WriteText("PageListerPosition", Join({pt.x, pt.y})); }

POINT CMainFrame::ReadSnapshotPosition(int* pnState) const {
  const std::vector<int> n = ReadList("SnapshotPosition", 3);
  // Without a third number *pnState is left alone, so the caller must set it beforehand.
  if (n.size() > 2 && pnState != nullptr) *pnState = n[2];
  return POINT{n.size() > 0 ? n[0] : ZNTS_DEFAULTPOS, n.size() > 1 ? n[1] : ZNTS_DEFAULTPOS};
}

void CMainFrame::WriteSnapshotPosition() {
  if (!m_dataTools) return;
  const auto pos = static_cast<DWORD>(m_dataTools.Send(ZNBX_GETPOS, 0, 0));
  const auto state = static_cast<int>(m_dataTools.Send(ZNBX_GETLAYOUT, 0, 0));
  // The layout goes third, where ReadSnapshotPosition looks for the state.
  WriteText("SnapshotPosition", Join({static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos)), state}));
}

BOOL CMainFrame::ReadPlacement(int* pnShow, RECT* prc) const {
  // The state is 1 for normal, 2 for minimised and 3 for maximised, as WritePlacement stores it.
  // It is handed out even when the rectangle is refused and FALSE is returned.
  int state = ReadInt("WindowState", 1);
  if (state == 0) state = 1;
  if (pnShow != nullptr) *pnShow = state;
  const std::vector<int> n = ReadList("WindowPosition", 4);
  if (n.size() < 4) return FALSE;
  // A rectangle that is empty or lies wholly off the screen would leave
  // the window where nobody can see or reach it: it counts as none.
  const RECT stored{n[0], n[1], n[2], n[3]};
  const bool empty = stored.right <= stored.left || stored.bottom <= stored.top;
  // One visible pixel is enough to be accepted: on a screen 800 wide, a left edge of 799 passes
  // and 800 does not. A right edge of 0 is already outside.
  const bool offScreen = stored.right <= 0 || stored.bottom <= 0 || stored.left >= GetSystemMetrics(SM_CXSCREEN) ||
                         stored.top >= GetSystemMetrics(SM_CYSCREEN);
  if (empty || offScreen) return FALSE;
  if (prc != nullptr) *prc = stored;
  return TRUE;
}

void CMainFrame::WriteScreenMode() const { WriteInt("ScreenMode", m_screenMode); }

void CMainFrame::WritePlacement() {
  // A split of -1 is stored when there is no spiral window to ask.
  const int split = m_spiral ? static_cast<short>(LOWORD(static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0)))) : -1;
  // Full-screen mode writes only its own two keys, so the desktop window's rectangle and state
  // survive until that mode is used again.
  if (m_screenMode == 1) {
    WriteInt("FullSplitPosition", split);
    WriteInt("FullModeFlags", m_modeFlags);
    return;
  }
  WriteInt("SplitPosition", split);
  WriteInt("DesktopModeFlags", m_modeFlags);
  const bool minimised = ::IsIconic(m_hWnd) != FALSE;
  const bool maximised = ::IsZoomed(m_hWnd) != FALSE;
  // A minimised or maximised window's rectangle is not the one to restore, so the last normal
  // rectangle stays in the file and only the state changes.
  if (!minimised && !maximised) {
    RECT r{};
    static_cast<void>(::GetWindowRect(m_hWnd, &r));
    WriteText("WindowPosition", Join({r.left, r.top, r.right, r.bottom}));
  }
  WriteInt("WindowState", minimised ? 2 : maximised ? 3 : 1);
}

// The tool set item of tool i: Tool 7 the remote pointer's, the others the
// items of commands 50 to 55.
void CMainFrame::ApplyToolRecord(int i) {
  const auto command = static_cast<WORD>(i == kToolCount - 1 ? kRemotePointerCommand : kToolFirstCommand + i);
  BYTE* item = m_annotationSet.Item(command);
  if (item == nullptr || m_tools == nullptr) return;
  const COLORREF c = m_tools[i].color;
  // The colour is written at byte 10 of the item in little-endian order; the image number that
  // ReadTools writes goes at byte 4.
  kernel::PutLe32(item + 10, c);
}

void CMainFrame::ReadTools() {
  // The toolbox position does not depend on the tool table, so it is read even when m_tools is
  // null.
  ReadToolboxPosition();
  if (m_tools == nullptr) return;
  for (int i = 0; i < kToolCount; ++i) {
    char key[8];
    // Keys count from 1 while the table counts from 0: index 0 is "Tool1".
    std::snprintf(key, sizeof key, "Tool%d", i + 1);
    const std::string text = ReadText(key, kToolChars);
    if (text.empty()) continue;
    WORD image = 0;
    // A missing or rejected record leaves the tool's item in the set unchanged.
    if (!ParseToolRecord(i, text.c_str(), &m_tools[i], &image)) continue;
    const auto command = static_cast<WORD>(i == kToolCount - 1 ? kRemotePointerCommand : kToolFirstCommand + i);
    if (BYTE* item = m_annotationSet.Item(command)) {
      kernel::PutLe16(item + 4, image);
    }
    ApplyToolRecord(i);
  }
}

void CMainFrame::WriteTools() {
  WriteToolboxPosition();
  if (m_tools == nullptr) return;
  for (int i = 0; i < kToolCount; ++i) {
    const std::string text = FormatToolRecord(m_tools[i]);
    // A tool that gives no text is not written, so its earlier entry stays.
    if (text.empty()) continue;
    char key[8];
    std::snprintf(key, sizeof key, "Tool%d", i + 1);
    WriteText(key, text);
  }
}

// The whole path is kept: a path cut to 32 characters would name another
// file.
std::string CMainFrame::ReadFileSpec() const { return ReadText("FileSpec", kPathChars); }

// A path longer than the settings read back is not kept: cut short, it
// would name another file or folder.
void CMainFrame::WriteFileSpec(const std::string& path) const {
  // A path of 260 characters is stored; one of 261 leaves the earlier entry in place.
  if (path.size() > static_cast<std::size_t>(kPathChars)) return;
  WriteText("FileSpec", path);
}

WORD CMainFrame::GetColorDepth() {
  // Zero means not yet worked out. After the first call the answer comes from the member, without
  // reading the setting or the screen again.
  if (m_colorDepth != 0) return m_colorDepth;
  int depth = ReadInt("ColorDepth", 8);
  int screen = 8;
  if (HDC dc = GetDC(nullptr)) {
    // Depth is bits per pixel times planes: four planes of one bit give 4, and a stored 8 is then
    // lowered to 4. If no DC can be had, the screen counts as 8.
    screen = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    static_cast<void>(ReleaseDC(nullptr, dc));
  }
  if (depth > screen) depth = screen;
  if (depth < 1) depth = 1;
  m_colorDepth = static_cast<WORD>(depth);
  return m_colorDepth;
}

// The value is taken as given; the limit to the screen's depth applies only when GetColorDepth
// works it out from the stored setting.
void CMainFrame::SetColorDepth(WORD w) {
  m_colorDepth = w;
  WriteInt("ColorDepth", w);
  PictureSetDefaultColorDepth(w);
}

void CMainFrame::ReadCallScreening() { NbProgram().callScreening = static_cast<WORD>(ReadInt("CallScreening", 0)); }
void CMainFrame::WriteCallScreening() const { WriteInt("CallScreening", NbProgram().callScreening); }
// 0 merge, 1 save and start again, 2 ask; the Preferences dialog shows any
// other value as "ask", so that is what it does.
void CMainFrame::ReadMergeControl() {
  const int value = ReadInt("MergeControl", 0);
  // Stored values such as 7 or -1 become 2, while a missing key gives the default 0.
  NbProgram().mergeControl = static_cast<WORD>(value == 0 || value == 1 ? value : 2);
}
void CMainFrame::WriteMergeControl() const { WriteInt("MergeControl", NbProgram().mergeControl); }
void CMainFrame::ReadOnlyYouEdit() { m_share.m_onlyHostEdits = ReadInt("OnlyYouEdit", 0) != 0 ? TRUE : FALSE; }
void CMainFrame::WriteOnlyYouEdit() const { WriteText("OnlyYouEdit", m_share.m_onlyHostEdits ? "1" : "0"); }
void CMainFrame::ReadDirectVideo() { m_directVideo = static_cast<WORD>(ReadInt("DirectVideoDisplay", 0)); }

// Recent files are kept in the ANSI set and stored in the OEM set.
void CMainFrame::ReadRecentFiles() {
  for (int i = 0; i < 4; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "File%d", i);
    std::string text = ReadText(key, kPathChars);
    if (!text.empty()) OemToAnsi(text.data(), text.data());
    // Entries 0 to 3 are filled from File0 to File3, an absent one with an empty string.
    m_recent[static_cast<std::size_t>(i)] = text;
  }
  m_recentDirty = TRUE;
}

void CMainFrame::WriteRecentFiles() const {
  for (int i = 0; i < 4; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "File%d", i);
    // The conversion works on a copy, so the list in memory stays in the ANSI set. Empty entries
    // are written too, which clears a path left from before.
    std::string text = m_recent[static_cast<std::size_t>(i)];
    if (!text.empty()) AnsiToOem(text.data(), text.data());
    WriteText(key, text);
  }
}

void CMainFrame::AddRecentFile(const std::string& path) {
  if (path.size() > static_cast<std::size_t>(kPathChars)) return;  // see WriteFileSpec
  m_recentDirty = TRUE;
  // The list's size stands for "not found". Paths are compared exactly, so a difference in case
  // makes another entry.
  std::size_t at = m_recent.size();
  for (std::size_t i = 0; i < m_recent.size(); ++i)
    if (m_recent[i] == path) {
      at = i;
      break;
    }
  if (at < m_recent.size()) {
    // A path already listed trades places with the first: opening C in A, B, C, D gives C, B, A,
    // D.
    std::swap(m_recent[0], m_recent[at]);
  } else {
    // The shift runs from the end so that no entry is overwritten before it is copied. Adding E to
    // A, B, C, D gives E, A, B, C, and D drops out.
    for (std::size_t i = m_recent.size() - 1; i > 0; --i) m_recent[i] = m_recent[i - 1];
    m_recent[0] = path;
  }
  if (HMENU bar = ::GetMenu(m_hWnd)) RebuildRecentFiles(GetSubMenu(bar, 0));
}

// ---------------------------------------------------------------- placement

void CMainFrame::RestorePlacement(int nCmdShow) {
  int show = nCmdShow;
  if (m_screenMode == 1) {
    // Full-screen mode ignores nCmdShow and the stored desktop placement.
    show = SW_SHOWMAXIMIZED;
  } else {
    int state = 1;
    RECT r{};
    if (ReadPlacement(&state, &r)) {
      // The rectangle is set before the window is shown, so a window that opens minimised or
      // maximised has it to return to. Without a usable rectangle the stored state is ignored as
      // well and nCmdShow decides.
      static_cast<void>(::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                     SWP_NOZORDER | SWP_NOACTIVATE));
      show = state == 2 ? SW_SHOWMINIMIZED : state == 3 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    }
  }
  // Zero would hide the window, so it is turned into a normal show.
  if (show == 0) show = SW_SHOWNORMAL;
  static_cast<void>(ShowWindow(show));
  if (m_spiral) {
    // The split is set after ShowWindow because the fallback needs the client height at the
    // window's shown size. OnSplitMoved then lines up the tabs with it.
    const int split = ReadSplitPosition();
    RECT client{};
    GetClientRect(&client);
    m_spiral.Send(ZNSP_SETSPLIT, static_cast<WPARAM>(split >= 0 ? split : client.bottom), 0);
    OnSplitMoved();
  }
  SelectTool(kToolFirstCommand);
}
