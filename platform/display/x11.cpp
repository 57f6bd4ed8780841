// The X11 backend over XCB: windows, painting (MIT-SHM or plain image
// requests), and the event thread that turns X events into the window
// system's input.
#include "platform/display/x11.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display/clippicture.h"
#include "platform/display/cliptext.h"
#include "platform/display/x11_impl.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/display.h"
#include "platform/user/input.h"
#include "platform/user/message.h"

namespace display {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSyncTimeout = std::chrono::seconds(10);
constexpr auto kShmTimeout = std::chrono::seconds(2);
// How long another program's clipboard may take to answer a request, or
// to put the next piece of a large transfer.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);
// A large transfer to another program that stops reading is dropped.
constexpr auto kIncrTimeout = std::chrono::seconds(30);
// Data larger than this goes to another program in pieces of this size (INCR).
constexpr std::size_t kIncrChunk = 256 * 1024;
// The most taken from another program's clipboard.
constexpr std::size_t kMaxImportBytes = 64 * 1024 * 1024;
// Requests for our clipboard waiting to be answered; more are refused.
constexpr std::size_t kMaxPendingRequests = 64;
// Rows of one put: large enough to cost few requests, small enough that the
// server works on one while the next is made.
constexpr int kBandRows = 64;

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeDeleter<T>>;

struct XWin {
  xcb_window_t id = 0;
  user::TopLevelView view;  // as the window system last gave it
  bool created = false;
  // Where the X window is (root coordinates), as we last asked for it or
  // learnt it from the server; it differs from view.rect where X cannot
  // hold ours (no empty windows, 16-bit coordinates).
  RECT xRect{};
  // Our last request that placed the window: configure notifications the
  // server made before it are out of date.
  unsigned int placedBy = 0;
  xcb_window_t parent = 0;  // a window manager may put the window in a frame of its own
};

// The geometry X gives a window for our rectangle: positions are 16-bit
// and signed, sizes at least 1.
RECT XGeometry(const RECT& r) {
  constexpr long kMin = std::numeric_limits<std::int16_t>::min();
  constexpr long kMax = std::numeric_limits<std::int16_t>::max();
  const long x = std::clamp<long>(r.left, kMin, kMax);
  const long y = std::clamp<long>(r.top, kMin, kMax);
  const long cx = std::clamp<long>(static_cast<long>(r.right) - r.left, 1, kMax);
  const long cy = std::clamp<long>(static_cast<long>(r.bottom) - r.top, 1, kMax);
  return RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + cx), static_cast<LONG>(y + cy)};
}

// Whether sequence a comes before b (the numbers wrap).
bool SequenceBefore(unsigned int a, unsigned int b) {
  return static_cast<std::int32_t>(a - b) < 0;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

struct X11Display::Impl {
  X11Options options;
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t helper = 0;  // an unmapped window that Sync's messages go to
  xcb_gcontext_t gc = 0;
  xcb_gcontext_t overGc = 0;  // draws on the root over every window (the screen DC)
  std::uint32_t maxRequestBytes = 0;

  xcb_atom_t wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, motifHints = 0,
             syncAtom = 0, quitAtom = 0, clipboard = 0, targets = 0, textAtom = 0, textPlain = 0,
             clipProperty = 0, incr = 0, imagePng = 0, imageBmp = 0;

  // The screen's clipboard: whether we hold it, and the answer to our
  // last request for another program's data.
  bool ownsClipboard = false;
  bool selectionAnswered = false;
  xcb_atom_t selectionTarget = 0;
  xcb_atom_t selectionProperty = 0;
  unsigned int incomingValues = 0;  // pieces of a large answer put since it came
  std::condition_variable selectionDone;
  std::mutex fetchMutex;  // one request to another program at a time
  bool Fetch(xcb_atom_t target, Bytes* out, xcb_atom_t* type);
  bool FetchIncremental(Bytes* out, xcb_atom_t* type);

  // Other programs' requests for our clipboard, answered on a thread of
  // their own: rendering may wait for the owner's task.
  std::thread server;
  std::deque<xcb_selection_request_event_t> requests;
  bool stopping = false;
  std::condition_variable requestsReady;
  void Serve();
  void Answer(const xcb_selection_request_event_t& e);
  bool Deliver(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, Bytes data);
  void Refuse(const xcb_selection_request_event_t& e);
  // Large answers under way (INCR), a piece each time the requestor
  // deletes the property.
  struct Outgoing {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    Bytes data;
    std::size_t sent = 0;
    Clock::time_point started;
  };
  std::vector<Outgoing> outgoing;
  void OnProperty(const xcb_property_notify_event_t* e);
  std::size_t ChunkBytes() const {
    return std::min<std::size_t>(kIncrChunk, maxRequestBytes > 1024 ? maxRequestBytes - 512 : 512);
  }

  // MIT-SHM: one screen-sized image that puts copy from.
  bool shm = false;
  std::uint8_t shmEvent = 0;
  xcb_shm_seg_t shmSeg = 0;
  std::uint32_t* shmData = nullptr;
  int shmPending = 0;  // puts the server has not finished with
  std::mutex putMutex;  // one put at a time uses the image (and plainRows)
  std::vector<std::uint32_t> plainRows;  // plain puts convert a band here
  std::condition_variable shmDone;

  // The keyboard.
  std::uint8_t xkbEvent = 0;
  std::int32_t keyboardId = -1;
  xkb_context* xkbContext = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;

  mutable std::mutex mutex;  // the maps below and the sync counters
  std::map<HWND, XWin> windows;
  std::map<xcb_window_t, HWND> byId;
  std::vector<xcb_window_t> stacked;  // our mapped windows as last restacked, topmost first
  std::uint32_t syncSent = 0;
  std::uint32_t syncSeen = 0;
  bool broken = false;
  std::condition_variable synced;
  HWND captured = nullptr;
  HWND focusWanted = nullptr;  // activated before its X window was shown
  // Our last focus request (the window system's last activation): focus
  // events older than it are out of date, and the FocusIn it causes is
  // already known. A window activated before it shows is asked for when
  // it maps; its request stands at a no-op request sent at once, and no
  // FocusIn is ours until then (focusWindow 0).
  std::uint64_t focusRequests = 0;  // Activated calls, each one such a request
  bool focusAsked = false;
  unsigned int focusSequence = 0;  // the request's full sequence number
  xcb_window_t focusWindow = 0;
  void AskFocusLocked(xcb_window_t id) {
    focusSequence = xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME).sequence;
    focusWindow = id;
    focusAsked = true;
  }
  void AskFocusLaterLocked(HWND hwnd) {
    focusWanted = hwnd;
    focusSequence = xcb_no_operation(conn).sequence;
    focusWindow = 0;
    focusAsked = true;
  }
  xcb_window_t confine = 0;  // the InputOnly window the pointer is held in
  xcb_cursor_t cursor = 0;   // what our windows show (0: the server's own)
  std::optional<user::CursorImage> cursorImage;  // its picture; none when hidden
  static bool Same(const std::optional<user::CursorImage>& a, const std::optional<user::CursorImage>& b) {
    if (!a || !b) return !a && !b;
    return a->hotX == b->hotX && a->hotY == b->hotY && a->andMask == b->andMask &&
           a->xorMask == b->xorMask;
  }
  bool cursorSet = false;
  xcb_cursor_t MakeCursor(const user::CursorImage* image);
  void ApplyCursorLocked(xcb_window_t window) {
    if (cursor != 0) xcb_change_window_attributes(conn, window, XCB_CW_CURSOR, &cursor);
  }

  std::thread events;

  ~Impl();
  bool Open(std::string* error);
  xcb_atom_t Atom(const char* name);
  void SetupShm();
  void SetupKeyboard();
  void ReloadKeymap();

  HWND HwndOf(xcb_window_t id) const {
    std::lock_guard lock(mutex);
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  // Our window that X knows as id, windows.end() when none; the caller
  // holds mutex.
  std::map<HWND, XWin>::iterator FindLocked(xcb_window_t id) {
    const auto it = byId.find(id);
    return it == byId.end() ? windows.end() : windows.find(it->second);
  }
  POINT OriginOf(HWND hwnd) const {
    std::lock_guard lock(mutex);
    const auto it = windows.find(hwnd);
    if (it == windows.end()) return POINT{0, 0};
    return POINT{it->second.view.rect.left, it->second.view.rect.top};
  }

  void CreateLocked(XWin& w);
  void UpdateLocked(XWin& w, const user::TopLevelView& v);
  void SetTextLocked(const XWin& w);
  void RestackLocked(const std::vector<xcb_window_t>& order);
  void Grab(xcb_window_t window);

  void Put(xcb_window_t window, POINT origin, const RECT& screen);
  void PutShm(xcb_window_t window, POINT origin, const RECT& r, const gdi::Surface& s);
  void PutPlain(xcb_window_t window, POINT origin, const RECT& r, const gdi::Surface& s,
                xcb_gcontext_t with);
  std::shared_ptr<gdi::Surface> ReadRoot();

  void Run();
  bool Handle(xcb_generic_event_t* ev);
  void OnKey(xcb_key_press_event_t* ev, bool down);
  void OnFocus(const xcb_focus_in_event_t* ev, bool in, unsigned int sequence);
  void OnConfigure(const xcb_configure_notify_event_t* ev, bool synthetic, unsigned int sequence);
  void OnStacking();
  void OnReparent(const xcb_reparent_notify_event_t* ev);
  void OnXkb(xcb_generic_event_t* ev);
};

// ---------------------------------------------------------------- connection

xcb_atom_t X11Display::Impl::Atom(const char* name) {
  XReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool X11Display::Impl::Open(std::string* error) {
  int screenNumber = 0;
  conn = xcb_connect(options.name.empty() ? nullptr : options.name.c_str(), &screenNumber);
  if (xcb_connection_has_error(conn)) {
    const char* env = std::getenv("DISPLAY");
    const std::string shown = !options.name.empty() ? options.name : env ? env : "";
    *error = "cannot reach the X display \"" + shown + "\"";
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    *error = "the X display has no such screen";
    return false;
  }
  screen = it.data;
  // Pixels go out as 32-bit 0x00RRGGBB values, least significant byte first.
  bool format = false;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == 24 && f.data->bits_per_pixel == 32) format = true;
  }
  bool trueColor = false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual && d.data->depth == 24 &&
          v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
        trueColor = true;
    }
  }
  if (!format || !trueColor || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    *error = "the X screen is not a 24-bit TrueColor screen";
    return false;
  }
  maxRequestBytes = xcb_get_maximum_request_length(conn) * 4;
  wmProtocols = Atom("WM_PROTOCOLS");
  wmDelete = Atom("WM_DELETE_WINDOW");
  netWmName = Atom("_NET_WM_NAME");
  utf8String = Atom("UTF8_STRING");
  motifHints = Atom("_MOTIF_WM_HINTS");
  syncAtom = Atom("_MD_SYNC");
  quitAtom = Atom("_MD_QUIT");
  clipboard = Atom("CLIPBOARD");
  targets = Atom("TARGETS");
  textAtom = Atom("TEXT");
  textPlain = Atom("text/plain;charset=utf-8");
  clipProperty = Atom("_MD_CLIPBOARD");
  incr = Atom("INCR");
  imagePng = Atom("image/png");
  imageBmp = Atom("image/bmp");

  helper = xcb_generate_id(conn);
  // The helper receives other programs' clipboard data in its property.
  const std::uint32_t helperEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, helper, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &helperEvents);
  gc = xcb_generate_id(conn);
  const std::uint32_t noExposures = 0;
  xcb_create_gc(conn, gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  overGc = xcb_generate_id(conn);
  const std::uint32_t over[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
  xcb_create_gc(conn, overGc, screen->root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, over);
  // Stacking changes of our windows made by others.
  const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
  if (options.useShm) SetupShm();
  SetupKeyboard();
  if (keyState == nullptr) {
    *error = "the X server's keyboard cannot be read (XKB)";
    return false;
  }
  xcb_flush(conn);
  return true;
}

void X11Display::Impl::SetupShm() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
  if (ext == nullptr || !ext->present) return;
  XReply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
  if (!version) return;
  const std::size_t bytes = std::size_t{screen->width_in_pixels} * screen->height_in_pixels * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return;
  }
  shmSeg = xcb_generate_id(conn);
  xcb_generic_error_t* err =
      xcb_request_check(conn, xcb_shm_attach_checked(conn, shmSeg, static_cast<std::uint32_t>(id), 0));
  // The segment goes when both sides have let go of it.
  shmctl(id, IPC_RMID, nullptr);
  if (err != nullptr) {
    std::free(err);
    shmdt(data);
    return;
  }
  shmData = static_cast<std::uint32_t*>(data);
  shmEvent = ext->first_event;
  shm = true;
}

void X11Display::Impl::SetupKeyboard() {
  std::uint16_t major = 0, minor = 0;
  std::uint8_t base = 0, errorBase = 0;
  if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &base,
                                   &errorBase))
    return;
  xkbEvent = base;
  keyboardId = xkb_x11_get_core_keyboard_device_id(conn);
  if (keyboardId < 0) return;
  xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkbContext == nullptr) return;
  ReloadKeymap();
  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                               XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const std::uint16_t maps = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                             XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                             XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                             XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events(conn, static_cast<xcb_xkb_device_spec_t>(keyboardId), events, 0, events,
                        maps, maps, nullptr);
  // A held key repeats as presses without releases in between.
  XReply<xcb_xkb_per_client_flags_reply_t>(xcb_xkb_per_client_flags_reply(
      conn,
      xcb_xkb_per_client_flags(conn, static_cast<xcb_xkb_device_spec_t>(keyboardId),
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
      nullptr));
}

void X11Display::Impl::ReloadKeymap() {
  xkb_keymap* map = xkb_x11_keymap_new_from_device(xkbContext, conn, keyboardId,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (map == nullptr) return;
  xkb_state* state = xkb_x11_state_new_from_device(map, conn, keyboardId);
  if (state == nullptr) {
    xkb_keymap_unref(map);
    return;
  }
  std::lock_guard lock(mutex);
  if (keyState) xkb_state_unref(keyState);
  if (keymap) xkb_keymap_unref(keymap);
  keymap = map;
  keyState = state;
}

X11Display::Impl::~Impl() {
  if (server.joinable()) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    requestsReady.notify_all();
    server.join();
  }
  if (conn != nullptr) {
    if (events.joinable()) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = helper;
      ev.type = quitAtom;
      xcb_send_event(conn, 0, helper, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      xcb_flush(conn);
      events.join();
    }
    for (auto& [hwnd, w] : windows) {
      if (w.created) xcb_destroy_window(conn, w.id);
    }
    if (shm) xcb_shm_detach(conn, shmSeg);
    xcb_flush(conn);
    xcb_disconnect(conn);
  }
  if (shmData != nullptr) shmdt(shmData);
  if (keyState) xkb_state_unref(keyState);
  if (keymap) xkb_keymap_unref(keymap);
  if (xkbContext) xkb_context_unref(xkbContext);
}

// ---------------------------------------------------------------- windows

void X11Display::Impl::CreateLocked(XWin& w) {
  w.id = xcb_generate_id(conn);
  const RECT r = XGeometry(w.view.rect);
  const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  const std::uint32_t values[] = {
      XCB_BACK_PIXMAP_NONE, w.view.popup ? 1u : 0u,
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
          XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE |
          XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  w.placedBy = xcb_create_window(conn, XCB_COPY_FROM_PARENT, w.id, screen->root,
                                 static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                                 static_cast<std::uint16_t>(r.right - r.left),
                                 static_cast<std::uint16_t>(r.bottom - r.top), 0,
                                 XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values)
                    .sequence;
  w.xRect = r;
  w.parent = screen->root;
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, wmProtocols, XCB_ATOM_ATOM, 32, 1, &wmDelete);
  // No window-manager frame: our own frame and caption are part of the picture.
  const std::uint32_t hints[5] = {2, 0, 0, 0, 0};
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, motifHints, motifHints, 32, 5, hints);
  // Where a window manager moves the window, it stays at our position.
  std::uint32_t sizeHints[18] = {};
  sizeHints[0] = 1 | 4;  // USPosition, PPosition
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
  w.created = true;
  byId[w.id] = w.view.hwnd;
  ApplyCursorLocked(w.id);
  SetTextLocked(w);
}

void X11Display::Impl::SetTextLocked(const XWin& w) {
  const std::string utf8 = kernel::AnsiToUtf8(w.view.title);
  const auto length = [](const std::string& s) { return static_cast<std::uint32_t>(s.size()); };
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, utf8String, 8,
                      length(utf8), utf8.data());
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, netWmName, utf8String, 8, length(utf8),
                      utf8.data());
  // WM_CLASS: instance and class, each ending in a zero.
  const std::string cls = kernel::AnsiToUtf8(w.view.className);
  std::string both = cls + '\0' + cls + '\0';
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      length(both), both.data());
}

void X11Display::Impl::UpdateLocked(XWin& w, const user::TopLevelView& v) {
  const user::TopLevelView old = w.view;
  w.view = v;
  if (!w.created) {
    if (!v.visible) return;
    CreateLocked(w);
  } else if (const RECT want = XGeometry(v.rect); want != w.xRect) {
    // Compared with where X has the window, not with our last rectangle:
    // a place another program gave it that the window system did not take
    // goes back.
    const std::uint32_t geometry[] = {
        static_cast<std::uint32_t>(want.left), static_cast<std::uint32_t>(want.top),
        static_cast<std::uint32_t>(want.right - want.left), static_cast<std::uint32_t>(want.bottom - want.top)};
    w.placedBy = xcb_configure_window(conn, w.id,
                                      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                          XCB_CONFIG_WINDOW_HEIGHT,
                                      geometry)
                     .sequence;
    w.xRect = want;
  }
  if (old.title != v.title || old.className != v.className) SetTextLocked(w);
  if (v.owner != old.owner || !old.visible) {
    const auto owner = windows.find(v.owner);
    if (owner != windows.end() && owner->second.created) {
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_TRANSIENT_FOR,
                          XCB_ATOM_WINDOW, 32, 1, &owner->second.id);
    }
  }
  if (v.visible != old.visible || old.hwnd == nullptr) {
    if (v.visible)
      xcb_map_window(conn, w.id);
    else
      xcb_unmap_window(conn, w.id);
  }
  if (v.visible && focusWanted == v.hwnd) {
    AskFocusLocked(w.id);
    focusWanted = nullptr;
  }
}

void X11Display::Impl::RestackLocked(const std::vector<xcb_window_t>& order) {
  if (order == stacked) return;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::uint32_t values[] = {order[i - 1], XCB_STACK_MODE_BELOW};
    xcb_configure_window(conn, order[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
  }
  if (!order.empty() && (stacked.empty() || stacked.front() != order.front())) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn, order.front(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // The rest follow it up.
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::uint32_t values[] = {order[i - 1], XCB_STACK_MODE_BELOW};
      xcb_configure_window(conn, order[i],
                           XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
  }
  stacked = order;
}

// ---------------------------------------------------------------- painting

void X11Display::Impl::Put(xcb_window_t window, POINT origin, const RECT& screenRect) {
  std::shared_ptr<gdi::Surface> surface = gdi::DesktopSurface();
  if (!surface) return;
  const RECT r = Intersect(screenRect, RECT{0, 0, surface->width, surface->height});
  if (Empty(r)) return;
  std::lock_guard lock(putMutex);
  if (shm && surface->width <= screen->width_in_pixels && surface->height <= screen->height_in_pixels)
    PutShm(window, origin, r, *surface);
  else
    PutPlain(window, origin, r, *surface, gc);
}

void X11Display::Impl::PutShm(xcb_window_t window, POINT origin, const RECT& r,
                              const gdi::Surface& s) {
  const int bands = (r.bottom - r.top + kBandRows - 1) / kBandRows;
  {
    // The image is written again only when the server is done reading it.
    std::unique_lock lock(mutex);
    if (!shmDone.wait_for(lock, kShmTimeout, [&] { return shmPending == 0 || broken; })) {
      shmPending = 0;  // a lost completion: go on rather than stop painting
    }
    shmPending += bands;
  }
  // Band by band, so that the server copies one while the next is converted.
  const std::size_t stride = screen->width_in_pixels;
  for (int top = r.top; top < r.bottom; top += kBandRows) {
    const RECT band{r.left, top, r.right, std::min<LONG>(r.bottom, top + kBandRows)};
    detail::ConvertRect(s, band, shmData + static_cast<std::size_t>(band.top) * stride + band.left,
                        stride);
    xcb_shm_put_image(conn, window, gc, screen->width_in_pixels, screen->height_in_pixels,
                      static_cast<std::uint16_t>(band.left), static_cast<std::uint16_t>(band.top),
                      static_cast<std::uint16_t>(band.right - band.left),
                      static_cast<std::uint16_t>(band.bottom - band.top),
                      static_cast<std::int16_t>(band.left - origin.x),
                      static_cast<std::int16_t>(band.top - origin.y), 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                      1, shmSeg, 0);
    xcb_flush(conn);
  }
}

void X11Display::Impl::PutPlain(xcb_window_t window, POINT origin, const RECT& r,
                                const gdi::Surface& s, xcb_gcontext_t with) {
  const int width = r.right - r.left;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // Each request stays under the server's maximum request size (the
  // request's own header takes 24 bytes).
  const std::size_t room = maxRequestBytes > 64 ? maxRequestBytes - 64 : 0;
  // Bands no taller than kBandRows, so that the server takes in one while
  // the next is converted.
  int rowsPerPut = static_cast<int>(std::min<std::size_t>(room / rowBytes, kBandRows));
  if (rowsPerPut < 1) {
    // A row longer than a request: put it in pieces across.
    const int piece = static_cast<int>(room / 4);
    if (piece < 1) return;
    for (int x = r.left; x < r.right; x += piece)
      PutPlain(window, origin, RECT{x, r.top, std::min<LONG>(r.right, x + piece), r.bottom}, s, with);
    return;
  }
  // The band buffer stays from put to put (under putMutex): a fresh one
  // each time costs the kernel new zeroed pages.
  std::vector<std::uint32_t>& rows = plainRows;
  const std::size_t need =
      static_cast<std::size_t>(width) * std::min(rowsPerPut, static_cast<int>(r.bottom - r.top));
  if (rows.size() < need) rows.resize(need);
  for (int y = r.top; y < r.bottom; y += rowsPerPut) {
    const int count = std::min(rowsPerPut, static_cast<int>(r.bottom - y));
    const RECT band{r.left, y, r.right, y + count};
    detail::ConvertRect(s, band, rows.data(), static_cast<std::size_t>(width));
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, with, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(count), static_cast<std::int16_t>(r.left - origin.x),
                  static_cast<std::int16_t>(y - origin.y), 0, 24,
                  static_cast<std::uint32_t>(rowBytes * count),
                  reinterpret_cast<const std::uint8_t*>(rows.data()));
  }
  xcb_flush(conn);
}

std::shared_ptr<gdi::Surface> X11Display::Impl::ReadRoot() {
  const kernel::DisplayModel model = kernel::GetDisplayModel();
  std::shared_ptr<gdi::Surface> s(gdi::MakeSurface(model.width, model.height, model.bitsPerPixel));
  if (!s) return nullptr;
  const int w = std::min<int>(model.width, screen->width_in_pixels);
  const int h = std::min<int>(model.height, screen->height_in_pixels);
  XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      conn,
      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr));
  if (!image || image->depth != 24) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
  if (bytes < static_cast<std::size_t>(w) * h * 4) return nullptr;
  const std::uint8_t* data = xcb_get_image_data(image.get());
  const bool trueColour = s->Depth() == 24;
  std::map<std::uint32_t, DWORD> nearest;  // palette screens: each colour looked up once
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = 0;
      std::memcpy(&p, data + (static_cast<std::size_t>(y) * w + x) * 4, 4);
      const COLORREF rgb = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      if (trueColour) {
        s->At(x, y) = rgb;
        continue;
      }
      auto it = nearest.find(rgb);
      if (it == nearest.end()) it = nearest.emplace(rgb, s->NearestPixel(rgb)).first;
      s->At(x, y) = it->second;
    }
  }
  return s;
}

// ---------------------------------------------------------------- events

void X11Display::Impl::Run() {
  for (;;) {
    xcb_generic_event_t* ev = xcb_wait_for_event(conn);
    if (ev == nullptr) break;
    const bool more = Handle(ev);
    std::free(ev);
    if (!more) break;
  }
  std::lock_guard lock(mutex);
  broken = true;
  synced.notify_all();
  shmDone.notify_all();
}

bool X11Display::Impl::Handle(xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  if (shm && type == shmEvent + XCB_SHM_COMPLETION) {
    std::lock_guard lock(mutex);
    if (shmPending > 0) --shmPending;
    shmDone.notify_all();
    return true;
  }
  if (xkbEvent != 0 && type == xkbEvent) {
    OnXkb(ev);
    return true;
  }
  switch (type) {
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      if (HWND hwnd = HwndOf(e->window)) {
        const POINT o = OriginOf(hwnd);
        user::ReportExpose(hwnd, RECT{o.x + e->x, o.y + e->y, o.x + e->x + e->width,
                                      o.y + e->y + e->height});
      }
      return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
      const bool down = type == XCB_BUTTON_PRESS;
      UINT msg = 0;
      switch (e->detail) {  // 4 to 7 are the wheel, which the system does not know
        case 1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case 2: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case 3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        default: return true;
      }
      if (HWND hwnd = HwndOf(e->event)) user::ReportMouse(hwnd, msg, POINT{e->root_x, e->root_y});
      return true;
    }
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
      if (HWND hwnd = HwndOf(e->event))
        user::ReportMouse(hwnd, WM_MOUSEMOVE, POINT{e->root_x, e->root_y});
      return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      OnKey(reinterpret_cast<xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
      return true;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      OnFocus(reinterpret_cast<xcb_focus_in_event_t*>(ev), type == XCB_FOCUS_IN, ev->full_sequence);
      return true;
    case XCB_CONFIGURE_NOTIFY:
      OnConfigure(reinterpret_cast<xcb_configure_notify_event_t*>(ev), (ev->response_type & 0x80) != 0,
                  ev->full_sequence);
      OnStacking();
      return true;
    case XCB_REPARENT_NOTIFY:
      OnReparent(reinterpret_cast<xcb_reparent_notify_event_t*>(ev));
      return true;
    case XCB_SELECTION_REQUEST: {
      auto* e = reinterpret_cast<xcb_selection_request_event_t*>(ev);
      {
        std::lock_guard lock(mutex);
        if (requests.size() < kMaxPendingRequests) {
          requests.push_back(*e);
          requestsReady.notify_all();
          return true;
        }
      }
      Refuse(*e);
      return true;
    }
    case XCB_PROPERTY_NOTIFY:
      OnProperty(reinterpret_cast<xcb_property_notify_event_t*>(ev));
      return true;
    case XCB_SELECTION_CLEAR: {
      std::lock_guard lock(mutex);
      ownsClipboard = false;
      return true;
    }
    case XCB_SELECTION_NOTIFY: {
      auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
      std::lock_guard lock(mutex);
      selectionAnswered = true;
      selectionTarget = e->target;
      selectionProperty = e->property;
      incomingValues = 0;
      selectionDone.notify_all();
      return true;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (e->window == helper && e->type == quitAtom) return false;
      if (e->window == helper && e->type == syncAtom) {
        std::lock_guard lock(mutex);
        syncSeen = std::max(syncSeen, e->data.data32[0]);
        synced.notify_all();
        return true;
      }
      if (e->type == wmProtocols && e->format == 32 && e->data.data32[0] == wmDelete) {
        if (HWND hwnd = HwndOf(e->window)) user::ReportClose(hwnd);
      }
      return true;
    }
    default: return true;
  }
}

// ---------------------------------------------------------------- our clipboard for others

void X11Display::Impl::Serve() {
  for (;;) {
    xcb_selection_request_event_t e{};
    {
      std::unique_lock lock(mutex);
      requestsReady.wait(lock, [&] { return stopping || !requests.empty(); });
      if (stopping) return;
      e = requests.front();
      requests.pop_front();
    }
    Answer(e);
  }
}

void X11Display::Impl::Refuse(const xcb_selection_request_event_t& e) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = e.time;
  reply.requestor = e.requestor;
  reply.selection = e.selection;
  reply.target = e.target;
  reply.property = XCB_NONE;
  xcb_send_event(conn, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&reply));
  xcb_flush(conn);
}

// Another program asks for our clipboard: its text as UTF-8 (with LF line
// ends) or, for STRING, as Latin-1; its picture as a PNG or BMP file.
// Formats the owner put without data are rendered first (on its task).
void X11Display::Impl::Answer(const xcb_selection_request_event_t& e) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = e.time;
  reply.requestor = e.requestor;
  reply.selection = e.selection;
  reply.target = e.target;
  reply.property = XCB_NONE;
  // Old clients name no property: the target's name is used.
  const xcb_atom_t property = e.property != XCB_NONE ? e.property : e.target;
  bool owned = false;
  {
    std::lock_guard lock(mutex);
    owned = ownsClipboard;
  }
  const bool text = e.target == utf8String || e.target == textPlain || e.target == textAtom ||
                    e.target == XCB_ATOM_STRING;
  const bool picture = e.target == imagePng || e.target == imageBmp;
  const user::ClipboardOffer offer =
      owned && e.selection == clipboard ? user::ClipboardExportOffer() : user::ClipboardOffer{};
  if (e.target == targets && (offer.text || offer.picture)) {
    std::vector<xcb_atom_t> list{targets};
    if (offer.text) list.insert(list.end(), {utf8String, textPlain, textAtom, XCB_ATOM_STRING});
    if (offer.picture) list.insert(list.end(), {imagePng, imageBmp});
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, e.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    reply.property = property;
  } else if (text && offer.text) {
    std::string ansi;
    if (user::ClipboardTextForExport(&ansi)) {
      std::string data;
      if (e.target == XCB_ATOM_STRING) {
        // Latin-1 is Windows-1252 less its 0x80-0x9F characters.
        for (char ch : ansi) {
          const auto b = static_cast<unsigned char>(ch);
          if (b == '\r') continue;
          data += b >= 0x80 && b <= 0x9F ? '?' : ch;
        }
      } else {
        data = ClipboardTextToX(ansi);
      }
      const xcb_atom_t type =
          e.target == XCB_ATOM_STRING ? static_cast<xcb_atom_t>(XCB_ATOM_STRING) : utf8String;
      if (Deliver(e.requestor, property, type, Bytes(data.begin(), data.end())))
        reply.property = property;
    }
  } else if (picture && offer.picture) {
    std::vector<BYTE> dib;
    Bytes file;
    if (user::ClipboardDibForExport(&dib) &&
        (e.target == imagePng ? PictureToPng(dib, &file) : PictureToBmp(dib, &file)) &&
        Deliver(e.requestor, property, e.target, std::move(file)))
      reply.property = property;
  }
  xcb_send_event(conn, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&reply));
  xcb_flush(conn);
}

// Puts an answer in the requestor's property: at once when it fits one
// piece, else as INCR with the size, the pieces following as the requestor
// deletes the property.
bool X11Display::Impl::Deliver(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                               Bytes data) {
  if (data.size() <= ChunkBytes()) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(data.size()), data.data());
    return true;
  }
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  const auto size = static_cast<std::uint32_t>(data.size());
  // Its deletions of the property are what we wait for.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(conn, requestor, XCB_CW_EVENT_MASK, &events);
  {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    std::erase_if(outgoing, [&](const Outgoing& o) {
      return (o.requestor == requestor && o.property == property) || now - o.started > kIncrTimeout;
    });
    outgoing.push_back(Outgoing{requestor, property, type, std::move(data), 0, now});
  }
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
  return true;
}

void X11Display::Impl::OnProperty(const xcb_property_notify_event_t* e) {
  if (e->window == helper) {
    // Another program put the next piece of its answer.
    if (e->atom == clipProperty && e->state == XCB_PROPERTY_NEW_VALUE) {
      std::lock_guard lock(mutex);
      ++incomingValues;
      selectionDone.notify_all();
    }
    return;
  }
  if (e->state != XCB_PROPERTY_DELETE) return;
  std::lock_guard lock(mutex);
  const auto it = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing& o) {
    return o.requestor == e->window && o.property == e->atom;
  });
  if (it == outgoing.end()) return;
  const std::size_t n = std::min(ChunkBytes(), it->data.size() - it->sent);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, e->window, e->atom, it->type, 8,
                      static_cast<std::uint32_t>(n), it->data.data() + it->sent);
  it->sent += n;
  if (n == 0) {  // the empty piece ends the transfer
    outgoing.erase(it);
    const bool more = std::any_of(outgoing.begin(), outgoing.end(),
                                  [&](const Outgoing& o) { return o.requestor == e->window; });
    if (!more) {
      const std::uint32_t none = 0;
      xcb_change_window_attributes(conn, e->window, XCB_CW_EVENT_MASK, &none);
    }
  }
  xcb_flush(conn);
}

void X11Display::Impl::OnKey(xcb_key_press_event_t* e, bool down) {
  const HWND hwnd = HwndOf(e->event);
  if (hwnd == nullptr) return;
  UINT vk = 0;
  bool extended = false;
  int character = -1;
  {
    std::lock_guard lock(mutex);
    if (keyState == nullptr) return;
    const xkb_keycode_t code = e->detail;
    const xkb_keysym_t* syms = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState, code);
    const int n = xkb_keymap_key_get_syms_by_level(keymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout,
                                                   0, &syms);
    const xkb_keysym_t base = n > 0 ? syms[0] : XKB_KEY_NoSymbol;
    const xkb_keysym_t now = xkb_state_key_get_one_sym(keyState, code);
    vk = detail::VirtualKeyOf(base, now, &extended);
    if (vk == 0) vk = detail::VirtualKeyOf(now, now, &extended);
    const bool control =
        xkb_state_mod_name_is_active(keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    character = detail::AnsiCharOf(xkb_state_key_get_utf32(keyState, code), vk, control);
  }
  if (vk == 0) return;
  // Scan codes are X key codes less 8 (the server's offset for PC keyboards).
  LPARAM data = static_cast<LPARAM>((e->detail - 8) & 0xFF) << 16;
  if (extended) data |= LPARAM{1} << 24;
  user::ReportKey(hwnd, vk, down, data, character);
}

// A focus change after our last request is reported with that request's
// count, taken with the check: should the window system ask again before
// it reads the change, it drops it (the newer request decides).
void X11Display::Impl::OnFocus(const xcb_focus_in_event_t* e, bool in, unsigned int sequence) {
  if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) return;
  if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
  std::uint64_t requests = 0;
  {
    std::lock_guard lock(mutex);
    if (focusAsked) {
      // An event carries the sequence number of the last request the
      // server had done when it made it.
      const auto age = static_cast<std::int32_t>(sequence - focusSequence);
      if (age < 0) return;
    }
    // Our request's FocusIn comes once; after it, or after any later
    // change, the window's FocusIn is another program's doing.
    const bool ours = in && focusWindow != 0 && e->event == focusWindow;
    if (in || e->event == focusWindow) focusWindow = 0;
    if (ours) return;
    // The focus came to a window after we asked for it for one not yet
    // shown: the user's choice is the newer, the window system follows it.
    if (in) focusWanted = nullptr;
    requests = focusRequests;
  }
  const HWND hwnd = HwndOf(e->event);
  if (hwnd == nullptr) return;
  if (in) {
    bool caps = false, num = false, scroll = false;
    {
      std::lock_guard lock(mutex);
      if (keyState) {
        caps = xkb_state_led_name_is_active(keyState, XKB_LED_NAME_CAPS) > 0;
        num = xkb_state_led_name_is_active(keyState, XKB_LED_NAME_NUM) > 0;
        scroll = xkb_state_led_name_is_active(keyState, XKB_LED_NAME_SCROLL) > 0;
      }
    }
    user::ReportLockState(hwnd, caps, num, scroll);
  }
  user::ReportFocus(hwnd, in, requests);
}

void X11Display::Impl::OnReparent(const xcb_reparent_notify_event_t* e) {
  std::lock_guard lock(mutex);
  const auto w = FindLocked(e->window);
  if (w != windows.end()) w->second.parent = e->parent;
}

// A place or size of one of our windows that did not come from us (another
// program's, or a window manager's) becomes the window system's, which
// then sends the window the messages of a move.
void X11Display::Impl::OnConfigure(const xcb_configure_notify_event_t* e, bool synthetic,
                                   unsigned int sequence) {
  if (e->event != e->window) return;
  RECT r{e->x, e->y, e->x + e->width, e->y + e->height};
  std::unique_lock lock(mutex);
  auto w = FindLocked(e->window);
  if (w == windows.end() || SequenceBefore(sequence, w->second.placedBy)) return;
  // A real notification of a window in a frame is relative to the frame;
  // the window manager's own (synthetic) ones are on the root. The
  // frame's place is asked of the server without the lock held, so the
  // window may have gone or been placed again by the time the answer comes.
  if (!synthetic && w->second.parent != screen->root) {
    lock.unlock();
    XReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, e->window, screen->root, 0, 0), nullptr));
    if (!at) return;
    r = RECT{at->dst_x, at->dst_y, at->dst_x + e->width, at->dst_y + e->height};
    lock.lock();
    w = FindLocked(e->window);
    if (w == windows.end() || SequenceBefore(sequence, w->second.placedBy)) return;
  }
  if (w->second.xRect == r) return;
  w->second.xRect = r;
  const HWND moved = w->first;
  lock.unlock();
  user::ReportMoved(moved, r);
}

void X11Display::Impl::OnStacking() {
  XReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr));
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<HWND> order;
  std::vector<xcb_window_t> ids;
  {
    std::lock_guard lock(mutex);
    // The tree lists the bottom first.
    for (int i = count - 1; i >= 0; --i) {
      const auto w = FindLocked(children[i]);
      if (w == windows.end() || !w->second.view.visible) continue;
      order.push_back(w->first);
      ids.push_back(children[i]);
    }
    if (ids == stacked) return;
    stacked = ids;
  }
  user::ReportStacking(order);
}

void X11Display::Impl::OnXkb(xcb_generic_event_t* ev) {
  // Every XKB event starts with its own type byte after the response type.
  const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(ev)[1];
  if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
    ReloadKeymap();
    return;
  }
  if (xkbType == XCB_XKB_STATE_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xkb_state_notify_event_t*>(ev);
    std::lock_guard lock(mutex);
    if (keyState)
      xkb_state_update_mask(keyState, e->baseMods, e->latchedMods, e->lockedMods,
                            static_cast<xkb_layout_index_t>(e->baseGroup),
                            static_cast<xkb_layout_index_t>(e->latchedGroup),
                            static_cast<xkb_layout_index_t>(e->lockedGroup));
  }
}

void X11Display::Impl::Grab(xcb_window_t window) {
  XReply<xcb_grab_pointer_reply_t>(xcb_grab_pointer_reply(
      conn,
      xcb_grab_pointer(conn, 1, window,
                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                           XCB_EVENT_MASK_POINTER_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, confine, XCB_NONE,
                       XCB_CURRENT_TIME),
      nullptr));
}

// ---------------------------------------------------------------- the backend

X11Display::X11Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Display::~X11Display() = default;

std::shared_ptr<X11Display> X11Display::Connect(const X11Options& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (!impl->Open(*&error)) return nullptr;
  if (options.takeScreenSize) {
    kernel::DisplayModel model = kernel::GetDisplayModel();
    model.width = impl->screen->width_in_pixels;
    model.height = impl->screen->height_in_pixels;
    if (!(model == kernel::GetDisplayModel()) && !kernel::SetDisplayModel(model)) {
      *error = "the X screen's size cannot be used";
      return nullptr;
    }
  }
  Impl* raw = impl.get();
  raw->events = std::thread([raw] { raw->Run(); });
  raw->server = std::thread([raw] { raw->Serve(); });
  return std::shared_ptr<X11Display>(new X11Display(std::move(impl)));
}

void X11Display::SyncWindows(const std::vector<user::TopLevelView>& topmostFirst) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  std::vector<HWND> present;
  std::vector<xcb_window_t> order;
  for (const user::TopLevelView& v : topmostFirst) {
    present.push_back(v.hwnd);
    XWin& w = d.windows[v.hwnd];
    d.UpdateLocked(w, v);
    if (w.created && v.visible) order.push_back(w.id);
  }
  for (auto it = d.windows.begin(); it != d.windows.end();) {
    if (std::find(present.begin(), present.end(), it->first) != present.end()) {
      ++it;
      continue;
    }
    if (it->second.created) {
      xcb_destroy_window(d.conn, it->second.id);
      d.byId.erase(it->second.id);
    }
    if (d.captured == it->first) d.captured = nullptr;
    if (d.focusWanted == it->first) d.focusWanted = nullptr;
    it = d.windows.erase(it);
  }
  d.RestackLocked(order);
  xcb_flush(d.conn);
}

void X11Display::Show(const RECT& screen) {
  std::vector<std::pair<xcb_window_t, RECT>> targets;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [hwnd, w] : impl_->windows) {
      if (!w.created || !w.view.visible) continue;
      const RECT part = Intersect(screen, w.view.rect);
      if (!Empty(part)) targets.emplace_back(w.id, w.view.rect);
    }
  }
  for (const auto& [id, rect] : targets)
    impl_->Put(id, POINT{rect.left, rect.top}, Intersect(screen, rect));
}

void X11Display::PutWindow(HWND hwnd, const RECT& screen) {
  xcb_window_t id = 0;
  RECT rect{};
  {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end() || !it->second.created) return;
    id = it->second.id;
    rect = it->second.view.rect;
  }
  impl_->Put(id, POINT{rect.left, rect.top}, Intersect(screen, rect));
}

void X11Display::Capture(HWND top) {
  Impl& d = *impl_;
  xcb_window_t id = 0;
  {
    std::lock_guard lock(d.mutex);
    d.captured = top;
    const auto it = d.windows.find(top);
    if (it != d.windows.end() && it->second.created) id = it->second.id;
  }
  if (id != 0) {
    d.Grab(id);
  } else if (d.confine != 0) {
    d.Grab(d.screen->root);  // the pointer stays held
  } else {
    xcb_ungrab_pointer(d.conn, XCB_CURRENT_TIME);
  }
  xcb_flush(d.conn);
}

void X11Display::Confine(const RECT* screen) {
  Impl& d = *impl_;
  if (d.confine != 0) {
    xcb_destroy_window(d.conn, d.confine);
    d.confine = 0;
  }
  if (screen != nullptr && !Empty(*screen)) {
    // The pointer is held inside a window: an input-only one of the
    // rectangle, at the bottom so that it takes no events from ours.
    d.confine = xcb_generate_id(d.conn);
    const std::uint32_t values[] = {1};
    xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, d.confine, d.screen->root,
                      static_cast<std::int16_t>(screen->left), static_cast<std::int16_t>(screen->top),
                      static_cast<std::uint16_t>(screen->right - screen->left),
                      static_cast<std::uint16_t>(screen->bottom - screen->top), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      values);
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(d.conn, d.confine, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(d.conn, d.confine);
  }
  xcb_window_t grabWindow = d.screen->root;
  {
    std::lock_guard lock(d.mutex);
    const auto it = d.windows.find(d.captured);
    if (it != d.windows.end() && it->second.created) grabWindow = it->second.id;
  }
  if (d.confine != 0 || d.captured != nullptr)
    d.Grab(grabWindow);
  else
    xcb_ungrab_pointer(d.conn, XCB_CURRENT_TIME);
  xcb_flush(d.conn);
}

void X11Display::Warp(POINT screen) {
  xcb_warp_pointer(impl_->conn, XCB_NONE, impl_->screen->root, 0, 0, 0, 0,
                   static_cast<std::int16_t>(screen.x), static_cast<std::int16_t>(screen.y));
  xcb_flush(impl_->conn);
}

void X11Display::Activated(HWND top) {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->focusRequests;
    const auto it = impl_->windows.find(top);
    if (it == impl_->windows.end() || !it->second.created || !it->second.view.visible) {
      impl_->AskFocusLaterLocked(top);  // given the focus once it shows
    } else {
      impl_->focusWanted = nullptr;
      impl_->AskFocusLocked(it->second.id);
    }
  }
  xcb_flush(impl_->conn);
}

std::uint64_t X11Display::FocusRequests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->focusRequests;
}

bool X11Display::Sync() {
  Impl& d = *impl_;
  std::uint32_t want = 0;
  {
    std::lock_guard lock(d.mutex);
    if (d.broken) return false;
    want = ++d.syncSent;
  }
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = d.helper;
  ev.type = d.syncAtom;
  ev.data.data32[0] = want;
  xcb_send_event(d.conn, 0, d.helper, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(d.conn);
  std::unique_lock lock(d.mutex);
  return d.synced.wait_for(lock, kSyncTimeout, [&] { return d.syncSeen >= want || d.broken; }) &&
         !d.broken;
}

std::shared_ptr<gdi::Surface> X11Display::ReadScreen() { return impl_->ReadRoot(); }

void X11Display::TakeClipboard() {
  Impl& d = *impl_;
  xcb_set_selection_owner(d.conn, d.helper, d.clipboard, XCB_CURRENT_TIME);
  XReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(d.conn, xcb_get_selection_owner(d.conn, d.clipboard), nullptr));
  std::lock_guard lock(d.mutex);
  d.ownsClipboard = owner && owner->owner == d.helper;
}

// Asks the clipboard's owner for one target and reads its answer, in
// pieces when it sends them so (INCR). false when it refuses, does not
// answer in time, or sends more than we take.
bool X11Display::Impl::Fetch(xcb_atom_t target, Bytes* out, xcb_atom_t* type) {
  {
    std::lock_guard lock(mutex);
    selectionAnswered = false;
  }
  xcb_delete_property(conn, helper, clipProperty);
  xcb_convert_selection(conn, helper, clipboard, target, clipProperty, XCB_CURRENT_TIME);
  xcb_flush(conn);
  {
    std::unique_lock lock(mutex);
    if (!selectionDone.wait_for(
            lock, kAnswerTimeout,
            [&] { return (selectionAnswered && selectionTarget == target) || broken; }) ||
        broken || selectionProperty == XCB_NONE)
      return false;
  }
  constexpr std::uint32_t kMaxWords = kMaxImportBytes / 4;
  XReply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
      conn,
      xcb_get_property(conn, 1, helper, clipProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords),
      nullptr));
  if (!prop) return false;
  if (prop->type == incr) return FetchIncremental(out, type);
  if (prop->bytes_after != 0) {  // larger than we take: not deleted by the read
    xcb_delete_property(conn, helper, clipProperty);
    xcb_flush(conn);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(prop.get()));
  const int length = xcb_get_property_value_length(prop.get());
  out->assign(bytes, bytes + std::max(length, 0));
  *type = prop->type;
  return true;
}

// The pieces of an INCR answer: each is read and deleted, which asks for
// the next; an empty one ends it.
bool X11Display::Impl::FetchIncremental(Bytes* out, xcb_atom_t* type) {
  Bytes data;
  unsigned int consumed = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      if (!selectionDone.wait_for(lock, kAnswerTimeout,
                                  [&] { return incomingValues > consumed || broken; }) ||
          broken)
        return false;
      consumed = incomingValues;
    }
    XReply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
        conn,
        xcb_get_property(conn, 1, helper, clipProperty, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<std::uint32_t>(kMaxImportBytes / 4)),
        nullptr));
    if (!prop || prop->bytes_after != 0) return false;
    const int length = xcb_get_property_value_length(prop.get());
    if (length <= 0) {
      *out = std::move(data);
      *type = prop->type;
      return true;
    }
    if (data.size() + static_cast<std::size_t>(length) > kMaxImportBytes) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(prop.get()));
    data.insert(data.end(), bytes, bytes + length);
  }
}

bool X11Display::ForeignClipboardData(user::ForeignClipboard* data) {
  Impl& d = *impl_;
  // The server says who holds it now (a SelectionClear may still be on its way).
  XReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(d.conn, xcb_get_selection_owner(d.conn, d.clipboard), nullptr));
  if (!owner || owner->owner == XCB_NONE || owner->owner == d.helper) return false;
  std::lock_guard fetching(d.fetchMutex);
  {
    std::lock_guard lock(d.mutex);
    d.ownsClipboard = false;
  }
  *data = user::ForeignClipboard{};
  Bytes bytes;
  xcb_atom_t type = XCB_NONE;
  std::vector<xcb_atom_t> offered;
  if (d.Fetch(d.targets, &bytes, &type) && type == XCB_ATOM_ATOM) {
    offered.resize(bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(offered.data(), bytes.data(), offered.size() * sizeof(xcb_atom_t));
  } else {
    // An owner that lists nothing may still have text.
    offered = {d.utf8String, XCB_ATOM_STRING};
  }
  const auto has = [&](xcb_atom_t a) {
    return std::find(offered.begin(), offered.end(), a) != offered.end();
  };
  // UTF-8 when offered, else Latin-1 (older programs offer only STRING).
  // A malformed UTF-8 text gives no text rather than a Latin-1 reading of it.
  const bool utf8 = has(d.utf8String) && d.Fetch(d.utf8String, &bytes, &type);
  if (utf8 || (has(XCB_ATOM_STRING) && d.Fetch(XCB_ATOM_STRING, &bytes, &type))) {
    const std::string_view got(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string ansi;
    if (!got.empty() &&
        (utf8 ? ClipboardTextFromX(got, &ansi) : ClipboardLatin1FromX(got, &ansi)))
      data->text = std::move(ansi);
  }
  const xcb_atom_t picture = has(d.imagePng) ? d.imagePng : has(d.imageBmp) ? d.imageBmp : XCB_NONE;
  if (picture != XCB_NONE && d.Fetch(picture, &bytes, &type)) {
    Bytes dib;
    if (picture == d.imagePng ? PictureFromPng(bytes, &dib) : PictureFromBmp(bytes, &dib))
      data->dib = std::vector<BYTE>(dib.begin(), dib.end());
  }
  return true;
}

// An X cursor of the picture: the source bit picks white over black, the
// mask bit shows either. X cannot invert the screen, so those pixels show black.
xcb_cursor_t X11Display::Impl::MakeCursor(const user::CursorImage* image) {
  std::array<std::uint8_t, 128> source{}, mask{};
  if (image != nullptr) {
    for (std::size_t i = 0; i < 128; ++i) {
      const BYTE andBits = i < image->andMask.size() ? image->andMask[i] : 0xFF;
      const BYTE xorBits = i < image->xorMask.size() ? image->xorMask[i] : 0;
      source[i] = static_cast<std::uint8_t>(xorBits & ~andBits);
      mask[i] = static_cast<std::uint8_t>(~andBits | xorBits);
    }
  }
  // The server's bitmaps may take the leftmost pixel in the low bit.
  if (xcb_get_setup(conn)->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST) {
    for (auto* bytes : {&source, &mask}) {
      for (std::uint8_t& b : *bytes) {
        std::uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= static_cast<std::uint8_t>(((b >> bit) & 1) << (7 - bit));
        b = r;
      }
    }
  }
  xcb_pixmap_t pixmaps[2];
  const std::array<std::uint8_t, 128>* bits[2] = {&source, &mask};
  const xcb_gcontext_t bitGc = xcb_generate_id(conn);
  for (int i = 0; i < 2; ++i) {
    pixmaps[i] = xcb_generate_id(conn);
    xcb_create_pixmap(conn, 1, pixmaps[i], screen->root, 32, 32);
    if (i == 0) xcb_create_gc(conn, bitGc, pixmaps[0], 0, nullptr);
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmaps[i], bitGc, 32, 32, 0, 0, 0, 1, 128,
                  bits[i]->data());
  }
  const xcb_cursor_t id = xcb_generate_id(conn);
  const POINT hot = image ? POINT{std::clamp(image->hotX, 0, 31), std::clamp(image->hotY, 0, 31)}
                         : POINT{0, 0};
  xcb_create_cursor(conn, id, pixmaps[0], pixmaps[1], 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0,
                    static_cast<std::uint16_t>(hot.x), static_cast<std::uint16_t>(hot.y));
  xcb_free_gc(conn, bitGc);
  xcb_free_pixmap(conn, pixmaps[0]);
  xcb_free_pixmap(conn, pixmaps[1]);
  return id;
}

void X11Display::SetCursorImage(const user::CursorImage* image) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  const std::optional<user::CursorImage> wanted =
      image ? std::optional<user::CursorImage>(*image) : std::nullopt;
  if (d.cursorSet && Impl::Same(wanted, d.cursorImage)) return;
  const xcb_cursor_t made = d.MakeCursor(image);
  const xcb_cursor_t old = std::exchange(d.cursor, made);
  d.cursorImage = wanted;
  d.cursorSet = true;
  for (const auto& [hwnd, w] : d.windows) {
    if (w.created) d.ApplyCursorLocked(w.id);
  }
  if (old != 0) xcb_free_cursor(d.conn, old);
  xcb_flush(d.conn);
}

void X11Display::WriteScreen(const gdi::Surface& s, const RECT& r) {
  const RECT inside = Intersect(r, RECT{0, 0, std::min<LONG>(s.width, impl_->screen->width_in_pixels),
                                        std::min<LONG>(s.height, impl_->screen->height_in_pixels)});
  if (Empty(inside)) return;
  std::lock_guard lock(impl_->putMutex);
  impl_->PutPlain(impl_->screen->root, POINT{0, 0}, inside, s, impl_->overGc);
}

std::uint32_t X11Display::XWindowOf(HWND hwnd) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->windows.find(hwnd);
  return it == impl_->windows.end() || !it->second.created ? 0 : it->second.id;
}

void ConvertPixels(const gdi::Surface& surface, const RECT& r, std::uint32_t* out,
                   std::size_t stride) {
  detail::ConvertRect(surface, r, out, stride);
}

bool X11Display::UsesShm() const { return impl_->shm; }

}  // namespace display
