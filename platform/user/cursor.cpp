// Cursors: the system's cursors by IDC_ id, the modules' cursor resources
// from their tables, and the task's current cursor and display count.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/user/input.h"
#include "platform/user/resource.h"
#include "platform/user/wnd_impl.h"

using namespace user::detail;

namespace {

// Turns cursors drawn as rows of characters into 32 by 32 AND and XOR masks, and hands out handles
// that are indexes into one process-wide table. LoadCursor finds the picture, has it encoded and
// interns the bytes, so loading the same cursor again gives the same handle. A module's table must
// be registered before its cursors can be found. SetCursor and ShowCursor keep the current cursor
// and count per task under the window lock, release it, then pass the decoded image to the display
// backend. The table has its own mutex and entries are not removed, which keeps handles and byte
// pointers valid.
struct LoadedCursor {
  HINSTANCE instance = nullptr;  // NULL for a system cursor
  UINT id = 0;
  std::string name;
  std::vector<BYTE> data;  // the header and the two masks, as LockResource shows them
};

constexpr int kSide = 32;
// One bit per pixel: 4 bytes a row, so 128 bytes for each mask.
constexpr int kRowBytes = kSide / 8;
using Picture = std::array<std::string, kSide>;

// The system's arrow: its outline black, filled white.
constexpr std::array<const char*, 19> kArrow{
    "#", "##", "#o#", "#oo#", "#ooo#", "#oooo#", "#ooooo#", "#oooooo#", "#ooooooo#",
    "#oooooooo#", "#ooooo#####", "#oo#oo#", "#o# #oo#", "##  #oo#", "#    #oo#",
    "     #oo#", "      #oo#", "      #oo#", "       ##"};
// The hourglass.
constexpr std::array<const char*, 20> kWait{
    "################", "#oooooooooooooo#", " #oooooooooooo# ", "  #oo######oo#  ",
    "   #oo####oo#   ", "    #oo##oo#    ", "     #oooo#     ", "      #oo#      ",
    "      #oo#      ", "     #o##o#     ", "    #oo##oo#    ", "   #oooooooo#   ",
    "  #oo######oo#  ", " #o##########o# ", "#oooooooooooooo#", "################",
    "", "", "", ""};

// '.' is the transparent pixel, so a blank picture leaves the screen as it is.
Picture Blank() {
  Picture p;
  p.fill(std::string(kSide, '.'));
  return p;
}

// Pixels outside the square are dropped, so callers may draw shapes that overrun the edge.
void Put(Picture& p, int x, int y, char c) {
  if (x >= 0 && y >= 0 && x < kSide && y < kSide) p[y][x] = c;
}

// Rows may differ in length, each ending at its zero, and an empty row draws nothing. Spaces are
// skipped and stay transparent. dx and dy place the drawing: the hourglass at 8, 6 fills columns 8
// to 23.
template <std::size_t N>
Picture FromRows(const std::array<const char*, N>& rows, int dx, int dy) {
  Picture p = Blank();
  for (std::size_t y = 0; y < N; ++y) {
    for (std::size_t x = 0; rows[y][x] != '\0'; ++x) {
      if (rows[y][x] != ' ') Put(p, static_cast<int>(x) + dx, static_cast<int>(y) + dy, rows[y][x]);
    }
  }
  return p;
}

// Lines through the centre: horizontal, vertical and the two diagonals,
// as masks (1, 2, 4, 8), with an arrow head at each end when heads is set.
Picture Lines(int which, bool heads) {
  Picture p = Blank();
  constexpr int c = 15;
  // 3 to 27 is symmetric about the centre 15, which makes lines of 25 pixels. The rising diagonal
  // uses 30 - i for y, so it also passes through 15, 15.
  for (int i = 3; i <= 27; ++i) {
    if (which & 1) Put(p, i, c, '#');
    if (which & 2) Put(p, c, i, '#');
    if (which & 4) Put(p, i, i, '#');
    if (which & 8) Put(p, i, kSide - 2 - i, '#');
  }
  if (heads) {
    // Each head spreads one pixel per step from the tip: at the left end, k = 1 sets 4, 14 and 4,
    // 16. Only the horizontal and vertical lines have heads; the diagonal cursors below pass
    // false.
    for (int k = 1; k <= 3; ++k) {
      if (which & 1) {
        Put(p, 3 + k, c - k, '#'); Put(p, 3 + k, c + k, '#');
        Put(p, 27 - k, c - k, '#'); Put(p, 27 - k, c + k, '#');
      }
      if (which & 2) {
        Put(p, c - k, 3 + k, '#'); Put(p, c + k, 3 + k, '#');
        Put(p, c - k, 27 - k, '#'); Put(p, c + k, 27 - k, '#');
      }
    }
  }
  return p;
}

// hot is the pixel of the picture that marks the pointed-at spot, counted from the top left.
struct SystemPicture {
  Picture picture;
  POINT hot;
};

SystemPicture SystemCursorPicture(UINT id) {
  switch (id) {
    case 32513: {  // the I-beam
      Picture p = Blank();
      for (int y = 4; y <= 26; ++y) Put(p, 15, y, '#');
      // The bars at rows 3 and 27 leave column 15 open, where the stem from 4 to 26 would meet
      // them.
      for (int x = 12; x <= 18; ++x) { if (x != 15) { Put(p, x, 3, '#'); Put(p, x, 27, '#'); } }
      return {p, POINT{15, 15}};
    }
    case 32514: return {FromRows(kWait, 8, 6), POINT{15, 15}};
    case 32515: return {Lines(1 | 2, false), POINT{15, 15}};
    case 32516: {  // the up arrow
      Picture p = Lines(2, false);
      // Five steps of head widen downwards from the tip at 15, 3, which is also the hot spot.
      for (int k = 1; k <= 5; ++k) { Put(p, 15 - k, 3 + k, '#'); Put(p, 15 + k, 3 + k, '#'); }
      return {p, POINT{15, 3}};
    }
    case 32640: return {Lines(1 | 2, true), POINT{15, 15}};
    case 32641: {  // the empty icon frame
      Picture p = Blank();
      for (int i = 4; i <= 27; ++i) { Put(p, i, 4, '#'); Put(p, i, 27, '#'); Put(p, 4, i, '#'); Put(p, 27, i, '#'); }
      return {p, POINT{15, 15}};
    }
    case 32642: return {Lines(4, false), POINT{15, 15}};
    case 32643: return {Lines(8, false), POINT{15, 15}};
    case 32644: return {Lines(1, true), POINT{15, 15}};
    case 32645: return {Lines(2, true), POINT{15, 15}};
    // The plain arrow, 32512, arrives here as well; LoadCursor has already refused ids outside the
    // system's ranges.
    default: return {FromRows(kArrow, 0, 0), POINT{0, 0}};
  }
}

// Low byte first, the order in which GetCursorImage reads the hot spot back.
void PutWord(std::vector<BYTE>& out, int v) {
  out.push_back(static_cast<BYTE>(v & 0xFF));
  out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
}

// The header and masks of a picture.
std::vector<BYTE> Encode(const Picture& p, POINT hot) {
  // Five words and two single bytes make a 12-byte header, followed by the AND mask and then the
  // XOR mask, 268 bytes in all. GetCursorImage relies on this order and these sizes, so the two
  // must change together.
  std::vector<BYTE> out;
  PutWord(out, hot.x);
  PutWord(out, hot.y);
  PutWord(out, kSide);
  PutWord(out, kSide);
  PutWord(out, kRowBytes);
  out.push_back(1);  // planes
  out.push_back(1);  // bits per pixel
  std::vector<BYTE> andMask(kSide * kRowBytes, 0);
  std::vector<BYTE> xorMask(kSide * kRowBytes, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const char c = x < static_cast<int>(p[y].size()) ? p[y][x] : '.';
      // The AND bit keeps the screen and the XOR bit flips it. So '.' (1, 0) is transparent, 'x'
      // (1, 1) inverts, 'o' (0, 1) is white, and any other character (0, 0) is black.
      const bool a = c == '.' || c == 'x';
      const bool o = c == 'o' || c == 'x';
      // The leftmost pixel is the highest bit of its byte: x = 10 lands in byte 1 with bit 0x20.
      const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      if (a) andMask[y * kRowBytes + x / 8] |= bit;
      if (o) xorMask[y * kRowBytes + x / 8] |= bit;
    }
  }
  out.insert(out.end(), andMask.begin(), andMask.end());
  out.insert(out.end(), xorMask.begin(), xorMask.end());
  return out;
}

std::vector<BYTE> ResourceData(const user::CursorResource& r) {
  // A resource without a picture is drawn as the arrow but keeps its own hot spot.
  if (r.image == nullptr) return Encode(FromRows(kArrow, 0, 0), POINT{r.hotX, r.hotY});
  Picture p = Blank();
  // Rows end at a null pointer or after 32, so a shorter picture needs that null. Long rows are
  // cut and short ones keep their '.' tail. Unlike FromRows this copies spaces as they are, and
  // Encode makes them black, so transparent pixels must be written as '.'.
  for (int y = 0; y < kSide && r.image[y] != nullptr; ++y) {
    const std::size_t n = std::min<std::size_t>(std::strlen(r.image[y]), kSide);
    p[y].replace(0, n, r.image[y], n);
  }
  return Encode(p, POINT{std::clamp(r.hotX, 0, kSide - 1), std::clamp(r.hotY, 0, kSide - 1)});
}

// The span only refers to the module's array, which must therefore outlive its registration.
struct CursorTable {
  HINSTANCE instance = nullptr;
  std::span<const user::CursorResource> resources;
};

// The cursors loaded so far and the modules' tables: process-wide, since
// a cursor handle is shared by every task, as on the original.
struct Cursors {
  // Guards both vectors below; State() itself takes no lock, so each user locks before touching
  // them.
  std::mutex mutex;
  std::vector<CursorTable> tables;
  std::vector<LoadedCursor> loaded;  // handle = kFirstCursor + index
};

// Handles start here, which lets a value below it be told apart from a cursor at once.
constexpr std::uintptr_t kFirstCursor = 0x7000;

Cursors& State() {
  static auto* cursors = new Cursors;  // never destroyed, like the handles it gives
  return *cursors;
}

bool IsSystemCursor(UINT id) {
  return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645);
}

bool SameResource(const user::CursorResource& r, LPCSTR name) {
  // An integer name matches only entries without a string name, and a string only entries that
  // have one. String names compare without regard to case.
  if (IS_INTRESOURCE(name))
    return r.name == nullptr && r.id == static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  return r.name != nullptr && kernel::SameNameNoCase(r.name, name);
}

HCURSOR HandleOf(std::size_t index) { return HandleFrom<HCURSOR>(kFirstCursor + index); }

// The handle of a cursor, made on first load.
HCURSOR Intern(Cursors& s, LoadedCursor c) {
  // The caller holds the table's mutex. Instance, id and name are the key and the bytes are not
  // compared, so a cursor already loaded keeps its first picture even if its module registers a
  // new table later.
  for (std::size_t i = 0; i < s.loaded.size(); ++i) {
    const LoadedCursor& l = s.loaded[i];
    if (l.instance == c.instance && l.id == c.id && kernel::SameNameNoCase(l.name, c.name))
      return HandleOf(i);
  }
  // Keeps handles within 16 bits: at most 0x8FFF entries, the last one being 0xFFFE. A full table
  // answers null, though cursors already loaded are still found above.
  if (s.loaded.size() >= 0xFFFF - kFirstCursor) return nullptr;
  s.loaded.push_back(std::move(c));
  return HandleOf(s.loaded.size() - 1);
}

}  // namespace

void user::RegisterCursorTable(HINSTANCE hInstance, std::span<const CursorResource> table) {
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  for (CursorTable& t : s.tables) {
    // Registering again replaces the module's table, so there is at most one per instance.
    if (t.instance == hInstance) {
      t.resources = table;
      return;
    }
  }
  s.tables.push_back(CursorTable{hInstance, table});
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszCursor) {
  if (lpszCursor == nullptr) return nullptr;
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  // Without an instance only the system cursors can be named, and only by number. Their pictures
  // are built anew on each call, and Intern discards the copy when the cursor is already there.
  if (hInstance == nullptr) {
    if (!IS_INTRESOURCE(lpszCursor)) return nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(lpszCursor));
    if (!IsSystemCursor(id)) return nullptr;
    const SystemPicture sp = SystemCursorPicture(id);
    return Intern(s, LoadedCursor{nullptr, id, {}, Encode(sp.picture, sp.hot)});
  }
  for (const CursorTable& t : s.tables) {
    if (t.instance != hInstance) continue;
    for (const user::CursorResource& r : t.resources) {
      // A named entry is interned with id 0 and a numbered one with an empty name, so the unused
      // half of the key cannot make two loads of one resource differ.
      if (SameResource(r, lpszCursor))
        return Intern(s, LoadedCursor{hInstance, r.name ? 0 : r.id, r.name ? r.name : "",
                                      ResourceData(r)});
    }
  }
  return nullptr;
}

// Nothing is freed, because handles are shared by all tasks and by repeated loads. The answer only
// says whether the handle is one the table gave out.
BOOL DestroyCursor(HCURSOR hcur) {
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  const std::uintptr_t v = HandleValue(hcur);
  return v >= kFirstCursor && v - kFirstCursor < s.loaded.size() ? TRUE : FALSE;
}

namespace {

// Shows the task's cursor on the real screen: hidden without one or while
// the display count is below 0.
void ShowOnBackend(HCURSOR cursor, int count) {
  // The shared pointer keeps the backend alive for the length of this call. A handle that yields
  // no image hides the cursor, just as a null one does.
  std::shared_ptr<user::DisplayBackend> backend = BackendOf();
  if (!backend) return;
  user::CursorImage image;
  if (cursor == nullptr || count < 0 || !user::GetCursorImage(cursor, &image)) {
    backend->SetCursorImage(nullptr);
    return;
  }
  backend->SetCursorImage(&image);
}

}  // namespace

HCURSOR SetCursor(HCURSOR hcur) {
  TaskUser& me = Me();
  HCURSOR previous = nullptr;
  int count = 0;
  {
    // The state is changed and read in one locked step, and the lock is gone before ShowOnBackend
    // runs, so neither the cursor table's mutex nor the backend is entered while the window lock
    // is held.
    std::lock_guard lock(Sys().mutex);
    previous = std::exchange(me.cursor, hcur);
    count = me.cursorCount;
  }
  // Setting the cursor already in place skips the backend, which keeps repeated calls cheap.
  if (previous != hcur) ShowOnBackend(hcur, count);
  return previous;
}

HCURSOR GetCursor() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.cursor;
}

int ShowCursor(BOOL fShow) {
  TaskUser& me = Me();
  HCURSOR cursor = nullptr;
  int count = 0;
  {
    std::lock_guard lock(Sys().mutex);
    // Hides and shows nest: after two hides from 0 the count is -2, and it takes two shows before
    // the cursor appears again.
    me.cursorCount += fShow ? 1 : -1;
    cursor = me.cursor;
    count = me.cursorCount;
  }
  // Only crossing 0 changes what shows.
  if (count == 0 || count == -1) ShowOnBackend(cursor, count);
  return count;
}

// On an unknown handle the answer is null and *size is left untouched. Growth of the table moves
// the entries, but moving a vector keeps its buffer, so the pointer stays usable after the lock is
// released.
const BYTE* user::detail::CursorBytes(HCURSOR hcur, std::size_t* size) {
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  const std::uintptr_t v = HandleValue(hcur);
  // The lower bound is tested first because the subtraction is unsigned and would wrap for smaller
  // values.
  if (v < kFirstCursor || v - kFirstCursor >= s.loaded.size()) return nullptr;
  // The vector never changes after the cursor is loaded, and loaded
  // cursors stay, so its bytes stay where they are.
  const std::vector<BYTE>& data = s.loaded[v - kFirstCursor].data;
  if (size != nullptr) *size = data.size();
  return data.data();
}

HCURSOR user::detail::FindCursorResource(HINSTANCE hInstance, LPCSTR name) {
  // A null instance is refused here, since LoadCursor would take it as a request for a system
  // cursor.
  return hInstance != nullptr ? LoadCursor(hInstance, name) : nullptr;
}

bool user::GetCursorImage(HCURSOR hcur, CursorImage* image) {
  std::size_t size = 0;
  const BYTE* data = detail::CursorBytes(hcur, &size);
  if (data == nullptr || image == nullptr) return false;
  constexpr std::size_t kMask = kSide * kRowBytes;
  // Both masks must be present in full before anything is read, so on failure the caller's image
  // is unchanged.
  if (size < user::kCursorHeaderBytes + 2 * kMask) return false;
  image->width = kSide;
  image->height = kSide;
  // The first two words of the header, low byte first: bytes 15 and 0 give 15.
  image->hotX = data[0] | (data[1] << 8);
  image->hotY = data[2] | (data[3] << 8);
  const BYTE* masks = data + user::kCursorHeaderBytes;
  image->andMask.assign(masks, masks + kMask);
  image->xorMask.assign(masks + kMask, masks + 2 * kMask);
  return true;
}
