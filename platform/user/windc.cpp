// Window and screen DCs: the drawing layer's DCs over the desktop surface,
// limited to the part of a window that shows.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/surfacedc.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

gdi::Region Minus(const gdi::Region& a, const RECT& r) {
  return gdi::Region::Combine(a, gdi::Region(r), RGN_DIFF);
}

// The screen pixels of area that w shows: inside every ancestor's client
// area, outside the siblings above it that it (or an ancestor) clips, and
// outside its own children when it clips them.
gdi::Region VisibleLocked(const Window* w, const RECT& area, bool clientArea) {
  if (!ReallyVisibleLocked(w)) return gdi::Region();
  gdi::Region region(area);
  for (const Window* p = w->parent; p && !IsDesktop(p); p = p->parent)
    region = region.Intersect(gdi::Region(ScreenClientLocked(p)));
  for (const Window* x = w; x && !IsDesktop(x); x = x->parent) {
    if (!IsTopLevel(x) && !(x->style & WS_CLIPSIBLINGS)) continue;
    for (const Window* s : x->parent->children) {
      if (s == x) break;
      if (s->style & WS_VISIBLE) region = Minus(region, ScreenRectLocked(s));
    }
  }
  if (clientArea && (w->style & WS_CLIPCHILDREN)) {
    for (const Window* c : w->children) {
      if (c->style & WS_VISIBLE) region = Minus(region, ScreenRectLocked(c));
    }
  }
  return region;
}

}  // namespace

// The rectangle around the pixels that differ from the snapshot.
RECT ChangedRect(const gdi::Surface& s, const std::vector<DWORD>& before) {
  RECT r{s.width, s.height, 0, 0};
  if (before.size() != s.pixels.size()) return RECT{0, 0, s.width, s.height};
  for (int y = 0; y < s.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * s.width;
    for (int x = 0; x < s.width; ++x) {
      if (s.pixels[row + x] == before[row + x]) continue;
      r.left = std::min<LONG>(r.left, x);
      r.right = std::max<LONG>(r.right, x + 1);
      r.top = std::min<LONG>(r.top, y);
      r.bottom = std::max<LONG>(r.bottom, y + 1);
    }
  }
  return r;
}

// DCs over what the real screen shows, for a backend that can read it:
// GetDC(NULL) and CreateDC("DISPLAY"). Each keeps what the screen showed
// when it was made, so that releasing it puts back only what was drawn.
class RealScreenDCs final : public gdi::RealScreen {
 public:
  HDC Open() override {
    std::shared_ptr<DisplayBackend> backend = BackendOf();
    return backend ? Make(*backend) : nullptr;
  }
  HDC Make(DisplayBackend& backend) {
    std::shared_ptr<gdi::Surface> screen = backend.ReadScreen();
    if (!screen) return nullptr;
    std::vector<DWORD> before = screen->pixels;
    const RECT all{0, 0, screen->width, screen->height};
    HDC hdc = gdi::CreateSurfaceDC(std::move(screen), POINT{0, 0}, all, gdi::DCKind::Screen);
    if (hdc == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    snapshots_[hdc] = std::move(before);
    return hdc;
  }
  bool Closing(HDC hdc) override {
    std::vector<DWORD> before;
    {
      std::lock_guard lock(mutex_);
      const auto it = snapshots_.find(hdc);
      if (it == snapshots_.end()) return false;
      before = std::move(it->second);
      snapshots_.erase(it);
    }
    std::shared_ptr<gdi::Surface> screen = gdi::SurfaceOfDC(hdc);
    std::shared_ptr<DisplayBackend> backend = BackendOf();
    if (screen && backend) {
      const RECT changed = ChangedRect(*screen, before);
      if (!EmptyRect(changed)) backend->WriteScreen(*screen, changed);
    }
    DeleteDC(hdc);  // no longer one of ours: deleted as any other
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<HDC, std::vector<DWORD>> snapshots_;
};

// The process's one set (never destroyed, like the window system).
const std::shared_ptr<RealScreenDCs>& ScreenDCs() {
  static auto* dcs = new std::shared_ptr<RealScreenDCs>(std::make_shared<RealScreenDCs>());
  return *dcs;
}

void ShowRealScreen(bool shown) { gdi::SetRealScreen(shown ? ScreenDCs() : nullptr); }

HDC MakeWindowDC(HWND hwnd, bool wholeWindow, const gdi::Region* clip) {
  if (hwnd == nullptr) {
    if (std::shared_ptr<DisplayBackend> backend = BackendOf()) {
      if (HDC real = ScreenDCs()->Make(*backend)) return real;
    }
  }
  std::shared_ptr<gdi::Surface> surface = gdi::DesktopSurface();
  if (!surface) return nullptr;
  gdi::Region visible;
  POINT origin{0, 0};
  gdi::DCKind kind = gdi::DCKind::Window;
  {
    std::lock_guard lock(Sys().mutex);
    if (hwnd == nullptr) {
      visible = gdi::Region(Desktop()->rect);
      kind = gdi::DCKind::Screen;
    } else {
      Window* w = FindLocked(hwnd);
      if (w == nullptr) return nullptr;
      const RECT area = wholeWindow ? ScreenRectLocked(w) : ScreenClientLocked(w);
      origin = POINT{area.left, area.top};
      visible = VisibleLocked(w, area, !wholeWindow);
      if (clip != nullptr) {
        gdi::Region allowed = *clip;
        allowed.Offset(origin.x, origin.y);
        visible = visible.Intersect(allowed);
      }
    }
  }
  return gdi::CreateSurfaceDC(std::move(surface), origin, visible, kind);
}

void ReleaseWindowDC(HDC hdc) {
  if (hdc == nullptr) return;
  if (ScreenDCs()->Closing(hdc)) return;
  RECT drawn{};
  const bool shown = gdi::SurfaceDCBounds(hdc, &drawn);
  DeleteDC(hdc);
  if (!shown || EmptyRect(drawn)) return;
  if (std::shared_ptr<user::DisplayBackend> backend = BackendOf()) backend->Show(drawn);
}

}  // namespace user::detail
