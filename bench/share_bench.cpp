// The sharing guest replaying recorded 1024x768 streams into the off-screen
// copy and the viewer window, against a raw-pixel peer that gets each
// packet's changed rectangle as a 24-bit DIB, puts it into an off-screen
// copy with SetDIBitsToDevice and copies it to the window. Two streams: an
// application window of text drawn, scrolled line by line and redrawn (in
// GDI text and in display-driver text with its raster font), and the test
// host's drawn window (fills, cached-bitmap and pattern blits, lines, a DIB
// picture) scrolled 30 times by a screen-to-screen blit and drawn again.
// Reported: commands per second and MB/s of stream, and in one run both
// ways with the time ratio and the byte ratio (raw over replay; goal: the
// time ratio at least 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/task.h"
#include "platform/user/paint.h"
#include "sharing/guest/interp.h"
#include "tools/sharestream/replay.h"
#include "tools/sharestream/stream.h"
#include "tools/sharestream/textcmds.h"

namespace {

using sharestream::Bytes;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr RECT kWindow{32, 32, 992, 736};
constexpr int kLine = 16;
constexpr int kScrolls = 60;

struct Recorded {
  std::vector<Bytes> packets;
  std::vector<RECT> changed;  // what a raw-pixel peer sends for each packet
  std::size_t streamBytes = 0;
  std::size_t commands = 0;
};

std::string LineText(int n) {
  return "Line " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog, 0123456789";
}

// One line of the window, alternately GDI text and driver text.
void AddLine(sharestream::HostStream& s, std::size_t& commands, int n, int y) {
  if (n % 2 == 0) {
    sharestream::TextRecord t;
    t.x = kWindow.left + 8;
    t.y = y;
    t.bkMode = OPAQUE;
    t.bk = RGB(255, 255, 255);
    t.text = RGB(0, 0, 0);
    t.chars = LineText(n);
    s.Add(sharestream::Text(t));
  } else {
    sharestream::DriverTextRecord d;
    d.x = kWindow.left + 8;
    d.y = y;
    d.mode = 0;
    d.chars = LineText(n);
    s.Add(sharestream::DriverText(d));
  }
  ++commands;
}

Recorded Record(bool scroll) {
  Recorded r;
  sharestream::HostStream s(true);
  auto add = [&](const Bytes& c) {
    s.Add(c);
    ++r.commands;
  };
  add(sharestream::HostDimensions(kWidth, kHeight, 0x18));
  LOGFONT lf{};
  lf.lfHeight = -13;
  std::strcpy(lf.lfFaceName, "Liberation Sans");
  add(sharestream::Font(0, lf));
  for (const Bytes& c : sharestream::SendFont(sharestream::SampleFont(), 0, 1)) add(c);
  gdi::drv::DrawMode mode;
  mode.bkMode = OPAQUE;
  mode.logicalBkColor = RGB(255, 255, 255);
  add(sharestream::DrawModeCommand(0, mode));
  add(sharestream::FillRectangle(kWindow, RGB(255, 255, 255)));
  const int lines = (kWindow.bottom - kWindow.top) / kLine;
  for (int i = 0; i < lines; ++i) AddLine(s, r.commands, i, kWindow.top + i * kLine);
  s.Cut();
  r.changed.push_back(RECT{0, 0, kWidth, kHeight});
  const int w = kWindow.right - kWindow.left, h = kWindow.bottom - kWindow.top;
  for (int k = 0; k < kScrolls; ++k) {
    if (scroll)
      add(sharestream::BitBltShort(kWindow.left, kWindow.top, kWindow.left, kWindow.top + kLine, w,
                                   h - kLine, 255));
    // Scrolled: the new line at the bottom; else each line rewritten in turn.
    const int y = kWindow.top + (scroll ? lines - 1 : k % lines) * kLine;
    add(sharestream::FillRectangle(RECT{kWindow.left, y, kWindow.right, y + kLine},
                                   RGB(255, 255, 255)));
    AddLine(s, r.commands, lines + k, y);
    s.Cut();
    // What a raw-pixel peer sends: a scroll changes the whole window.
    r.changed.push_back(scroll ? kWindow : RECT{kWindow.left, y, kWindow.right, y + kLine});
  }
  r.packets = s.Packets();
  for (const Bytes& p : r.packets) r.streamBytes += p.size();
  return r;
}

const Recorded& Stream(bool scroll) {
  static const Recorded scrolled = Record(true), rewritten = Record(false);
  return scroll ? scrolled : rewritten;
}

void Replay(sharestream::ReplayViewer& viewer, const Recorded& r) {
  for (const Bytes& p : r.packets) viewer.Feed(p);
}

// The raw-pixel peer: an off-screen copy and the window it shows in.
class RawPeer {
 public:
  explicit RawPeer(HWND window) : window_(window) {
    const HDC screen = GetDC(nullptr);
    copy_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(copy_, bitmap_);
    pixels_.assign(static_cast<std::size_t>(Stride(kWidth)) * kHeight, 0x5A);
  }
  ~RawPeer() {
    SelectObject(copy_, old_);
    DeleteObject(bitmap_);
    DeleteDC(copy_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  static int Stride(int width) { return (width * 3 + 3) & ~3; }
  static std::size_t Bytes(const RECT& r) {
    return static_cast<std::size_t>(Stride(r.right - r.left)) *
           static_cast<std::size_t>(r.bottom - r.top);
  }

  void Apply(const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    SetDIBitsToDevice(copy_, r.left, r.top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                      static_cast<UINT>(h), pixels_.data(), &info, DIB_RGB_COLORS);
    const HDC dc = GetDC(window_);
    BitBlt(dc, r.left, r.top, w, h, copy_, r.left, r.top, SRCCOPY);
    ReleaseDC(window_, dc);
  }

 private:
  HWND window_;
  HDC copy_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::vector<BYTE> pixels_;
};

void ApplyRaw(RawPeer& peer, const Recorded& r) {
  for (const RECT& rc : r.changed) peer.Apply(rc);
}

std::size_t RawBytes(const Recorded& r) {
  std::size_t n = 0;
  for (const RECT& rc : r.changed) n += RawPeer::Bytes(rc);
  return n;
}

// Argument 1: the scrolled window; 0: its lines rewritten in place.
const Recorded& StreamOf(benchmark::State& state) {
  const bool scroll = state.range(0) != 0;
  state.SetLabel(scroll ? "scrolled window" : "lines rewritten");
  return Stream(scroll);
}

void BM_ReplayText(benchmark::State& state) {
  const Recorded& r = StreamOf(state);
  sharestream::ReplayViewer viewer(kWidth, kHeight);
  for (auto _ : state) Replay(viewer, r);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(r.commands));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(r.streamBytes));
}
BENCHMARK(BM_ReplayText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RawPixels(benchmark::State& state) {
  const Recorded& r = StreamOf(state);
  sharestream::ReplayViewer viewer(kWidth, kHeight);
  RawPeer peer(viewer.Window());
  for (auto _ : state) ApplyRaw(peer, r);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(RawBytes(r)));
}
BENCHMARK(BM_RawPixels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Both in each iteration: milliseconds of each, how many times the replay's
// time the raw pixels take (at least 1: the goal) and how many times the
// stream's bytes they need.
void BM_SideBySide(benchmark::State& state) {
  const Recorded& r = StreamOf(state);
  sharestream::ReplayViewer viewer(kWidth, kHeight);
  RawPeer peer(viewer.Window());
  using Clock = std::chrono::steady_clock;
  Clock::duration replayTime{}, rawTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Replay(viewer, r);
    const auto t1 = Clock::now();
    ApplyRaw(peer, r);
    const auto t2 = Clock::now();
    replayTime += t1 - t0;
    rawTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double replay = std::chrono::duration<double, std::milli>(replayTime).count() / n;
  const double raw = std::chrono::duration<double, std::milli>(rawTime).count() / n;
  state.counters["replay_ms"] = replay;
  state.counters["raw_ms"] = raw;
  state.counters["time_ratio"] = replay > 0 ? raw / replay : 0;
  state.counters["byte_ratio"] =
      static_cast<double>(RawBytes(r)) / static_cast<double>(r.streamBytes);
}
BENCHMARK(BM_SideBySide)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the drawn window

namespace drawn {

using Clock = std::chrono::steady_clock;

struct RawUpdate {
  RECT rect{};
  BITMAPINFOHEADER header{};
  Bytes bits;  // 24-bit bottom-up rows
};

struct Recording {
  std::vector<Bytes> packets;
  std::vector<RawUpdate> updates;
  std::size_t streamBytes = 0;
  std::size_t rawBytes = 0;
  std::size_t commands = 0;
};

// The rectangle of a DC as a 24-bit DIB.
RawUpdate Capture(HDC dc, const RECT& r) {
  RawUpdate u;
  u.rect = r;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return u;
  CMemDC mem(dc);
  const HBITMAP copy = CreateCompatibleBitmap(dc, w, h);
  if (copy == nullptr) return u;
  {
    CSelectedObject into(mem, copy);
    BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  u.bits.resize(static_cast<std::size_t>((w * 3 + 3) / 4 * 4 * h));
  if (GetDIBits(mem, copy, 0, static_cast<UINT>(h), u.bits.data(), &info, DIB_RGB_COLORS) == h)
    u.header = info.bmiHeader;
  DeleteObject(copy);
  return u;
}

Recording RecordWindowScene() {
  Recording rec;
  sharestream::HostStream host;
  host.OnCut([&](std::size_t i, HDC screen) {
    rec.updates.push_back(Capture(screen, host.Changed()[i]));
  });
  sharestream::RecordScene("window", host);
  rec.packets = host.Packets();
  for (const Bytes& p : rec.packets) rec.streamBytes += p.size();
  for (const RawUpdate& u : rec.updates) rec.rawBytes += u.bits.size();
  rec.commands = sharestream::ListPackets(rec.packets).size() - rec.packets.size();
  return rec;
}

void Replay(sharestream::ReplayViewer& viewer, const Recording& rec) {
  for (const Bytes& p : rec.packets) viewer.Feed(p);
}

// The raw pixels: each update into an off-screen copy, then its rectangle
// copied to the window.
void PutRaw(HDC window, HDC offscreen, const Recording& rec) {
  for (const RawUpdate& u : rec.updates) {
    if (u.bits.empty()) continue;
    const int w = u.rect.right - u.rect.left, h = u.rect.bottom - u.rect.top;
    SetDIBitsToDevice(offscreen, u.rect.left, u.rect.top, w, h, 0, 0, 0, static_cast<UINT>(h),
                      u.bits.data(), reinterpret_cast<const BITMAPINFO*>(&u.header),
                      DIB_RGB_COLORS);
    BitBlt(window, u.rect.left, u.rect.top, w, h, offscreen, u.rect.left, u.rect.top, SRCCOPY);
  }
}

void BM_ShareReplayBesideRawPixels(benchmark::State& state) {
  kernel::RunAsTask([&] {
    const Recording rec = RecordWindowScene();
    sharestream::ReplayViewer viewer(kWidth, kHeight);
    CClientDC window(viewer.Window());
    CMemDC offscreen(window);
    CBitmap copy;
    copy.CreateCompatibleBitmap(window, kWidth, kHeight);
    CSelectedObject into(offscreen, copy);
    Clock::duration replayTime{}, rawTime{};
    for (auto _ : state) {
      const auto t0 = Clock::now();
      Replay(viewer, rec);
      const auto t1 = Clock::now();
      PutRaw(window, offscreen, rec);
      const auto t2 = Clock::now();
      replayTime += t1 - t0;
      rawTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double replay = std::chrono::duration<double>(replayTime).count() / n;
    const double raw = std::chrono::duration<double>(rawTime).count() / n;
    state.counters["replay_ms"] = replay * 1000;
    state.counters["raw_ms"] = raw * 1000;
    state.counters["commands_per_s"] = replay > 0 ? static_cast<double>(rec.commands) / replay : 0;
    state.counters["stream_MB_per_s"] =
        replay > 0 ? static_cast<double>(rec.streamBytes) / replay / 1e6 : 0;
    state.counters["time_ratio_raw_over_replay"] = replay > 0 ? raw / replay : 0;
    state.counters["byte_ratio_raw_over_stream"] =
        rec.streamBytes > 0
            ? static_cast<double>(rec.rawBytes) / static_cast<double>(rec.streamBytes)
            : 0;
    state.counters["packets"] = static_cast<double>(rec.packets.size());
  });
}
BENCHMARK(BM_ShareReplayBesideRawPixels)->Unit(benchmark::kMillisecond);

}  // namespace drawn

}  // namespace
