// CWnd: the task's maps from windows to their objects, the framework's
// window procedure and the message-map lookup.
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxscope.h"
#include "platform/afx/afxwin.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"

namespace {

// A temporary object gives its handle back before it goes, so that it
// neither destroys the window nor deletes the DC.
struct TempWndDeleter {
  void operator()(CWnd* p) const {
    p->m_hWnd = nullptr;
    delete p;
  }
};
struct TempDcDeleter {
  void operator()(CDC* p) const {
    p->Detach();
    delete p;
  }
};

// The message being handled, for Default.
struct CurrentMessage {
  CWnd* pWnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The window state of one task. The permanent map only points at objects owned elsewhere, so an
// object must leave it before it dies; the temporary containers own theirs, and DeleteTempMap
// empties them.
struct AfxWndState {
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd, TempWndDeleter>> temporary;
  std::vector<std::unique_ptr<CDC, TempDcDeleter>> temporaryDCs;
  CWnd* pWndInit = nullptr;  // the object of the window being created
  // A stack, because a handler can send a message that is handled before its own has finished; the
  // last entry is the innermost message.
  std::vector<CurrentMessage> current;
  // A deque, because adding at its end leaves the existing strings in place, and callers hold
  // pointers into them.
  std::deque<std::string> classNames;  // AfxRegisterWndClass's names
};

AfxWndState& State() { return kernel::TaskState<AfxWndState>(); }

// The key of a window in the maps: its full handle when it is a window
// of this process, else the handle as given.
HWND KeyOf(HWND hWnd) {
  // Messages may carry a 16-bit handle. Mapping both forms to the full handle gives a window one
  // key, so it cannot end up with two entries.
  const HWND full = user::FullWindowHandle(hWnd);
  return full != nullptr ? full : hWnd;
}

HINSTANCE InstanceForClasses() { return AfxGetInstanceHandle(); }

bool IsFrameworkClass(LPCSTR lpszClassName) {
  WNDCLASS wc;
  // A window of such a class reaches AfxWndProc from its first message and is attached there;
  // CreateEx subclasses windows of other classes after they are made. An unknown class also
  // answers false.
  return GetClassInfo(InstanceForClasses(), lpszClassName, &wc) && wc.lpfnWndProc == &CWnd::AfxWndProc;
}

// Registers a class of the framework's procedure for the program's
// instance unless it is there; FALSE when it can be had neither way.
bool EnsureClass(LPCSTR name, UINT style, HCURSOR hCursor, HBRUSH hbr, HICON hIcon) {
  const HINSTANCE hInst = InstanceForClasses();
  WNDCLASS wc;
  // A class is accepted by its name alone; its style, cursor and brush are not compared with the
  // ones asked for.
  if (GetClassInfo(hInst, name, &wc)) return true;
  wc = WNDCLASS{};
  wc.style = style;
  wc.lpfnWndProc = &CWnd::AfxWndProc;
  wc.hInstance = hInst;
  wc.hIcon = hIcon;
  wc.hCursor = hCursor;
  wc.hbrBackground = hbr;
  wc.lpszClassName = name;
  return RegisterClass(&wc) != 0;
}

constexpr char kWndClass[] = "AfxWnd";
constexpr char kFrameClass[] = "AfxFrameWnd";

// Windows accepts a system colour index plus one as a class background, the one being added so
// that index 0 differs from a NULL brush. COLOR_WINDOW, 5, becomes 6.
HBRUSH ColorBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1)); }

// Runs the object's WindowProc for one message; after the window's last
// message the object lets go of it.
LRESULT CallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  AfxWndState& s = State();
  // Default reads the message back from this entry, so it must be in place before WindowProc runs.
  s.current.push_back(CurrentMessage{pWnd, message, wParam, lParam});
  LRESULT result = 0;
  {
    // Popping at scope end keeps the stack matched to the running calls even when a handler
    // throws.
    CScopeExit pop([&s] { s.current.pop_back(); });
    result = pWnd->WindowProc(message, wParam, lParam);
  }
  // The handler may have detached or deleted the object, so the map is asked first and pWnd is
  // compared only as an address; it is used again only if still registered.
  if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
    CWinApp* app = AfxGetApp();
    // The end of the main window ends the message loop. The pointer is cleared because the object
    // may be deleted just below.
    if (app != nullptr && app->m_pMainWnd == pWnd) {
      app->m_pMainWnd = nullptr;
      PostQuitMessage(0);
    }
    // Detach comes first because PostNcDestroy may delete the object; after that call pWnd must
    // not be touched.
    pWnd->Detach();
    pWnd->PostNcDestroy();
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------- lookup

HWND afx::WindowOfWord(WORD w) {
  return w == 0 ? nullptr : reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

const AFX_MSGMAP_ENTRY* afx::FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMsg, WPARAM wParam,
                                              LPARAM lParam) {
  // Menus (code 0) and accelerators (code 1) send no window: both are commands.
  const UINT id = static_cast<UINT>(LOWORD(wParam));
  // Without a control window the high word is ignored, so an accelerator's 1 becomes code 0 and
  // finds the same entry as the menu command. With a window, the notification code is kept and
  // must match exactly.
  const UINT code = LOWORD(lParam) == 0 ? 0 : HIWORD(lParam);
  // Walks from the most derived table to the root, so a derived class's entry hides its base's
  // entry for the same message. The root has no base function, which ends the walk.
  for (; pMap != nullptr; pMap = pMap->pfnGetBaseMap != nullptr ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->pfn != nullptr; ++e) {
      if (e->pfnMessageId != nullptr) {
        // A registered message gets its number at run time, so the entry supplies a function to
        // ask instead of a constant. The range test spares that call for ordinary messages.
        if (nMsg >= kFirstRegisteredMessage && e->pfnMessageId() == nMsg) return e;
      } else if (e->nMessage == nMsg) {
        if (nMsg != WM_COMMAND || (e->nID == id && e->nCode == code)) return e;
      }
    }
  }
  return nullptr;
}

// Wraps the DC in a new object on each call, without looking for an earlier wrapper of the same
// DC. The pointer is good until DeleteTempMap and must not be stored beyond it.
CDC* afx::thunk::DcOf(WPARAM w) {
  const HDC hdc = reinterpret_cast<HDC>(w);
  if (hdc == nullptr) return nullptr;
  // The detaching deleter takes over before the DC is attached, so if adding to the list throws,
  // the wrapper goes but the DC is not deleted.
  std::unique_ptr<CDC, TempDcDeleter> dc(std::make_unique<CDC>().release());
  dc->Attach(hdc);
  CDC* p = dc.get();
  State().temporaryDCs.push_back(std::move(dc));
  return p;
}

// ---------------------------------------------------------------- maps

static constexpr AFX_MSGMAP_ENTRY kCWndEntries[] = {{0, 0, 0, nullptr, nullptr}};

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The root of every chain: no base map and an empty table, so a message that gets this far goes
  // to the default handler.
  static constexpr AFX_MSGMAP kMap = {nullptr, &kCWndEntries[0]};
  return &kMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::~CWnd() {
  // Destroying the window below brings WM_NCDESTROY back to this object, and PostNcDestroy would
  // delete it a second time if the flag were still set.
  m_bAutoDelete = FALSE;
  // Only the registered object destroys the window; a temporary never does. The derived part is
  // already gone here, so messages sent during the destruction meet CWnd's own virtual methods and
  // empty map, not the derived handlers.
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
    // If the window survives, the map entry must still go, or later messages would reach a dead
    // object.
    if (!::DestroyWindow(m_hWnd)) Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  AfxWndState& s = State();
  auto it = s.permanent.find(KeyOf(hWnd));
  return it != s.permanent.end() ? it->second : nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* p = FromHandlePermanent(hWnd)) return p;
  AfxWndState& s = State();
  const HWND key = KeyOf(hWnd);
  // Repeated calls for one window answer the same temporary until DeleteTempMap clears it or
  // Attach gives the window a permanent object.
  auto& slot = s.temporary[key];
  if (!slot) {
    slot.reset(std::make_unique<CWnd>().release());
    slot->m_hWnd = key;
  }
  return slot.get();
}

// Ends the life of each temporary window and DC object, so pointers from FromHandle and DcOf must
// not be kept across this call. The windows and DCs themselves stay.
void CWnd::DeleteTempMap() {
  AfxWndState& s = State();
  s.temporary.clear();
  s.temporaryDCs.clear();
  CMenu::DeleteTempMap();
}

BOOL CWnd::Attach(HWND hWndNew) {
  if (m_hWnd != nullptr || hWndNew == nullptr) return FALSE;
  const HWND full = user::FullWindowHandle(hWndNew);
  if (full == nullptr) return FALSE;
  AfxWndState& s = State();
  // emplace does not replace an existing entry, so a window that has an owner keeps it. m_hWnd is
  // set only after this succeeds, which leaves a refused object unchanged.
  if (!s.permanent.emplace(full, this).second) return FALSE;
  s.temporary.erase(full);  // a temporary of the same window is not used again
  m_hWnd = full;
  return TRUE;
}

// Forgets the window without destroying it or restoring its procedure. A subclassed window should
// go through UnsubclassWindow, since the saved procedure is cleared here.
HWND CWnd::Detach() {
  const HWND h = m_hWnd;
  if (h != nullptr) {
    AfxWndState& s = State();
    auto it = s.permanent.find(h);
    // A temporary holds a handle too but has no entry of its own, so the owner is checked to avoid
    // removing another object's.
    if (it != s.permanent.end() && it->second == this) s.permanent.erase(it);
  }
  m_hWnd = nullptr;
  m_pfnSuper = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attaching comes before the procedure is swapped, so the first message through AfxWndProc
  // already finds this object.
  if (!Attach(hWnd)) return FALSE;
  const auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
  // If the window already had AfxWndProc, saving it as the default handler would make
  // DefWindowProc call back into the map without end. NULL selects the system's default instead.
  m_pfnSuper = old == &CWnd::AfxWndProc ? nullptr : old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr) return FALSE;
  CWnd* item = pParent->GetDlgItem(static_cast<int>(nID));
  // Attach deletes the item if it is a temporary, so only its handle is passed on. A control that
  // already has a permanent object is refused.
  return item != nullptr && SubclassWindow(item->m_hWnd);
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  // Must run before Detach, which clears m_pfnSuper.
  if (m_pfnSuper != nullptr) ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  return Detach();
}

// ---------------------------------------------------------------- creation

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  if (m_hWnd != nullptr) return FALSE;
  if (lpszClassName == nullptr) {
    if (!EnsureClass(kWndClass, CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), ColorBrush(COLOR_WINDOW),
                     nullptr))
      return FALSE;
    lpszClassName = kWndClass;
  }
  const bool ours = IsFrameworkClass(lpszClassName);
  AfxWndState& s = State();
  // Windows sends the first messages before CreateWindowEx returns the handle, so the object is
  // left here for AfxWndProc to attach. For a foreign class it is NULL, so that a framework window
  // created meanwhile does not take this object.
  CWnd* const outer = std::exchange(s.pWndInit, ours ? this : nullptr);
  const HWND h = ::CreateWindowEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight,
                                  hWndParent, nIDorHMenu, InstanceForClasses(), lpParam);
  // Puts back the value of an enclosing creation, and also withdraws this object if the creation
  // failed before any message took it.
  s.pWndInit = outer;
  if (h == nullptr) return FALSE;
  // A foreign window is subclassed only now, so this object's map does not see the messages sent
  // during its creation.
  if (!ours && !SubclassWindow(h)) {
    ::DestroyWindow(h);
    return FALSE;
  }
  // For a framework class, m_hWnd was set by Attach during the first message rather than from h.
  return m_hWnd != nullptr;
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID) {
  if (pParentWnd == nullptr || pParentWnd->m_hWnd == nullptr) return FALSE;
  // Edges become a size: {10, 20, 110, 50} gives position 10, 20 and size 100 by 30. For a child
  // window, the menu argument carries the id.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, pParentWnd->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(nID)));
}

// An object handed to its window is deleted before this returns, so a caller must not use it
// afterwards.
BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr && ::DestroyWindow(m_hWnd); }

void CWnd::PostNcDestroy() {
  if (m_bAutoDelete) delete this;  // the window owned the object (AfxGiveToWindow)
}

LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  char name[96];
  // The name is built from the instance and all the attributes, so equal requests share one class
  // and different ones get different names. Style 8 without handles ends in ":8:0:0:0".
  wsprintf(name, "Afx:%lx:%x:%lx:%lx:%lx",
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(InstanceForClasses())), nClassStyle,
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hCursor)),
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hbrBackground)),
           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hIcon)));
  AfxWndState& s = State();
  for (const std::string& n : s.classNames) {
    if (n == name) return n.c_str();
  }
  if (!EnsureClass(name, nClassStyle, hCursor, hbrBackground, hIcon)) return nullptr;
  return s.classNames.emplace_back(name).c_str();
}

// ---------------------------------------------------------------- messages

LRESULT CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = FromHandlePermanent(hWnd);
  if (pWnd == nullptr) {
    AfxWndState& s = State();
    // Taken once and cleared, so that a window created from inside the first message cannot attach
    // to the same object.
    pWnd = std::exchange(s.pWndInit, nullptr);
    // A window with no object, such as one whose object was detached, still gets the system's
    // default handling.
    if (pWnd == nullptr || !pWnd->Attach(hWnd)) return ::DefWindowProc(hWnd, message, wParam, lParam);
  }
  return CallWndProc(pWnd, hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    // Commands go through the virtual OnCommand, so a derived class can take them before the map
    // is searched. A handled command answers 0 whatever its handler returned.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = afx::FindMessageEntry(GetMessageMap(), message, wParam, lParam);
  if (e == nullptr) return FALSE;
  *pResult = e->pfn(this, wParam, lParam);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const AFX_MSGMAP_ENTRY* e = afx::FindMessageEntry(GetMessageMap(), WM_COMMAND, wParam, lParam);
  if (e == nullptr) return FALSE;
  e->pfn(this, wParam, lParam);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed control keeps its own behaviour because its former procedure gets what the map
  // did not take.
  if (m_pfnSuper != nullptr) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  const AfxWndState& s = State();
  // Searches from the innermost message outwards for one of this window, passing over nested
  // messages of other windows. The stored parameters are used, so values a handler changed in its
  // own arguments have no effect here.
  for (auto it = s.current.rbegin(); it != s.current.rend(); ++it) {
    if (it->pWnd == this) return DefWindowProc(it->message, it->wParam, it->lParam);
  }
  return 0;  // not inside a message of this window
}

BOOL CWnd::PreTranslateMessage(MSG* /*pMsg*/) { return FALSE; }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

void CWnd::GetWindowText(CString& rString) const {
  const int n = GetWindowTextLength();
  LPSTR buf = rString.GetBufferSetLength(n);
  // The count includes the closing zero, which lands on the string's own terminator just past the
  // n characters.
  const int got = ::GetWindowText(m_hWnd, buf, n + 1);
  // Fewer characters may arrive than were announced, so the length is set from the actual count; a
  // failure leaves the string empty.
  rString.ReleaseBuffer(got > 0 ? got : 0);
}

// ---------------------------------------------------------------- default handlers

int CWnd::OnCreate(CREATESTRUCT*) { return static_cast<int>(Default()); }
// The arguments of these handlers are unnamed because Default takes the message from the stack.
// Called outside a message of this window, they do nothing and answer 0.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, HTASK) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }
void CWnd::OnEnterIdle(UINT, CWnd*) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnParentNotify(UINT, LPARAM) { Default(); }
void CWnd::OnRenderFormat(UINT) { Default(); }
void CWnd::OnRenderAllFormats() { Default(); }
void CWnd::OnDestroyClipboard() { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
// The default answer is a brush handle carried in the message result, so it is converted back.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }
void CWnd::OnMeasureItem(int, MEASUREITEMSTRUCT*) { Default(); }
int CWnd::OnCompareItem(int, COMPAREITEMSTRUCT*) { return static_cast<int>(Default()); }
void CWnd::OnDeleteItem(int, DELETEITEMSTRUCT*) { Default(); }
void CWnd::OnInitMenu(HMENU) { Default(); }
void CWnd::OnInitMenuPopup(HMENU, UINT, BOOL) { Default(); }

// ---------------------------------------------------------------- CFrameWnd

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       const CWnd* pParentWnd, LPCSTR lpszMenuName) {
  HMENU menu = nullptr;
  if (lpszMenuName != nullptr) {
    // The menu is loaded before a window exists, so a missing resource fails with nothing to undo.
    menu = LoadMenu(AfxGetInstanceHandle(), lpszMenuName);
    if (menu == nullptr) return FALSE;
  }
  if (lpszClassName == nullptr) {
    if (!EnsureClass(kFrameClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW),
                     ColorBrush(COLOR_WINDOW), nullptr))
      return FALSE;
    lpszClassName = kFrameClass;
  }
  // Compared by value, so a copy of rectDefault counts too. Its edges cannot be subtracted into a
  // meaningful size, so all four values are passed as CW_USEDEFAULT.
  const bool byDefault = rect.left == rectDefault.left && rect.top == rectDefault.top &&
                         rect.right == rectDefault.right && rect.bottom == rectDefault.bottom;
  const int x = byDefault ? CW_USEDEFAULT : rect.left;
  const int y = byDefault ? CW_USEDEFAULT : rect.top;
  const int cx = byDefault ? CW_USEDEFAULT : rect.right - rect.left;
  const int cy = byDefault ? CW_USEDEFAULT : rect.bottom - rect.top;
  // Once the window is made, the menu belongs to it and is destroyed with it.
  if (CreateEx(0, lpszClassName, lpszWindowName, dwStyle, x, y, cx, cy,
               pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, menu))
    return TRUE;
  if (menu != nullptr) DestroyMenu(menu);
  return FALSE;
}

// Does not call Default, as the window is destroyed right here. For the main window, the
// WM_NCDESTROY that follows makes CallWndProc post the quit message.
void CFrameWnd::OnClose() { DestroyWindow(); }

BOOL CFrameWnd::LoadAccelTable(LPCSTR lpszResourceName) {
  // A frame takes one table: a second call fails and keeps the first, while a failed load leaves
  // NULL and may be tried again.
  if (m_hAccelTable != nullptr) return FALSE;
  m_hAccelTable = LoadAccelerators(AfxGetInstanceHandle(), lpszResourceName);
  return m_hAccelTable != nullptr;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
  if (m_hAccelTable == nullptr || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  // The command goes to the frame even when the key was meant for a child window. TRUE tells the
  // loop not to dispatch the key as well.
  return ::TranslateAccelerator(m_hWnd, m_hAccelTable, pMsg);
}
