// A full 1024x768 repaint of a window put through the X11 backend, with and
// without MIT-SHM, beside a bare XCB client putting the same image into a
// window of its own the same two ways. Each frame ends when the server has
// finished with it. Needs an X server of 1024x768 or more at DISPLAY (the
// script display_bench.sh starts an Xvfb for it).
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/x11.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/display.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The picture of every frame: a gradient with some detail, as 0x00BBGGRR.
std::vector<DWORD> Picture() {
  std::vector<DWORD> p(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      p[static_cast<std::size_t>(y) * kWidth + x] = RGB(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  return p;
}

LRESULT BenchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void BackendRepaint(benchmark::State& state) {
  const bool useShm = state.range(0) != 0;
  kernel::RunAsTask([&] {
    std::string error;
    auto x = display::X11Display::Connect(display::X11Options{"", useShm, false}, &error);
    if (!x) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (useShm && !x->UsesShm()) {
      state.SkipWithError("the server offers no MIT-SHM");
      return;
    }
    user::SetDisplayBackend(x);
    WNDCLASS wc;
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = "MDBenchFrame";
    RegisterClass(&wc);
    HWND hwnd = CreateWindow("MDBenchFrame", "bench", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, nullptr, nullptr);
    // What the window painted lies on the desktop surface.
    std::shared_ptr<gdi::Surface> desktop = gdi::DesktopSurface();
    const std::vector<DWORD> picture = Picture();
    std::copy(picture.begin(), picture.end(), desktop->pixels.begin());
    x->Sync();
    const RECT all{0, 0, kWidth, kHeight};
    for (auto _ : state) {
      x->PutWindow(hwnd, all);
      if (!x->Sync()) state.SkipWithError("lost the display");
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    DestroyWindow(hwnd);
    UnregisterClass("MDBenchFrame", nullptr);
    user::SetDisplayBackend(nullptr);
  });
}

// The backend's conversion alone: a full frame of the desktop surface into
// the server's pixel format, band by band into one band buffer (what a
// plain put does before it writes each band).
void ConvertFrame(benchmark::State& state) {
  std::unique_ptr<gdi::Surface> surface = gdi::MakeSurface(kWidth, kHeight, 24);
  const std::vector<DWORD> picture = Picture();
  std::copy(picture.begin(), picture.end(), surface->pixels.begin());
  std::vector<std::uint32_t> band(static_cast<std::size_t>(kWidth) * 64);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; y += 64) {
      display::ConvertPixels(*surface, RECT{0, y, kWidth, y + 64}, band.data(), kWidth);
      benchmark::DoNotOptimize(band.data());
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// The bare client: the same image, already in the server's pixel format.
void BareClient(benchmark::State& state) {
  const bool useShm = state.range(0) != 0;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    state.SkipWithError("no X display");
    xcb_disconnect(c);
    return;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t win = xcb_generate_id(c);
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, win, 0, nullptr);
  std::vector<std::uint32_t> image(static_cast<std::size_t>(kWidth) * kHeight);
  const std::vector<DWORD> picture = Picture();
  for (std::size_t i = 0; i < image.size(); ++i) {
    const DWORD p = picture[i];
    image[i] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }
  std::uint32_t* shmData = nullptr;
  xcb_shm_seg_t seg = 0;
  std::uint8_t completion = 0;
  if (useShm) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    const int id = shmget(IPC_PRIVATE, image.size() * 4, IPC_CREAT | 0600);
    if (ext == nullptr || !ext->present || id < 0) {
      state.SkipWithError("no MIT-SHM");
      xcb_disconnect(c);
      return;
    }
    shmData = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
    seg = xcb_generate_id(c);
    std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    completion = ext->first_event + XCB_SHM_COMPLETION;
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
  // Bands of 64 rows, as the backend puts them: one 3 MB request is much
  // slower on the server.
  const int rowsPerPut = std::min(64, static_cast<int>(maxBytes / (kWidth * 4)));
  for (auto _ : state) {
    if (useShm) {
      // A client that keeps its frame in shared memory writes it there.
      std::memcpy(shmData, image.data(), image.size() * 4);
      xcb_shm_put_image(c, win, gc, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0, 24,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, seg, 0);
      xcb_flush(c);
      for (;;) {
        xcb_generic_event_t* ev = xcb_wait_for_event(c);
        if (ev == nullptr) break;
        const bool done = (ev->response_type & 0x7F) == completion;
        std::free(ev);
        if (done) break;
      }
    } else {
      for (int y = 0; y < kHeight; y += rowsPerPut) {
        const int rows = std::min(rowsPerPut, kHeight - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, kWidth, static_cast<std::uint16_t>(rows),
                      0, static_cast<std::int16_t>(y), 0, 24,
                      static_cast<std::uint32_t>(rows * kWidth * 4),
                      reinterpret_cast<const std::uint8_t*>(image.data() + y * kWidth));
      }
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (useShm) {
    xcb_shm_detach(c, seg);
    shmdt(shmData);
  }
  xcb_disconnect(c);
}

BENCHMARK(BackendRepaint)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareClient)->ArgName("shm")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
