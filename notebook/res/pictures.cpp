// The bitmaps, the icon and the cursors, and the one call that registers
// every resource of the program.
#include <array>
#include <cstddef>

#include "notebook/res/resources.h"
#include "notebook/res/strings.h"
#include "platform/user/input.h"
#include "platform/user/resource.h"

// The BMP files, embedded at build time.
#include <embedded_pictures.h>

// These three are defined in menus.cpp, accel.cpp and dialogs.cpp and declared here by hand. A
// changed signature must be repeated here, or the program fails to link.
void MdRegisterMenus(HINSTANCE hInstance);
void MdRegisterAccelerators(HINSTANCE hInstance);
void MdRegisterDialogs(HINSTANCE hInstance);

namespace {

// Pairs each id with the bytes of an embedded BMP file. MdBitmapBytes returns the first match, so
// a second entry with the same id would never be found there.
constexpr std::array kBitmaps{
    user::BitmapResource{kMdPointerBitmap, nullptr, kMdPicture_bitmap1},
    user::BitmapResource{kMdDialUpBitmap, nullptr, kMdPicture_bitmap2},
    user::BitmapResource{kMdNetworkBitmap, nullptr, kMdPicture_bitmap3},
    user::BitmapResource{kMdHighlightBitmap, nullptr, kMdPicture_bitmap10},
    user::BitmapResource{kMdPictureBitmap, nullptr, kMdPicture_bitmap11},
};
// Icons have a table of their own, so ids may overlap with bitmaps: 2 is the dial-up picture in
// MdBitmapBytes and the program's icon in MdIconBytes.
constexpr std::array kIcons{user::IconResource{kMdIcon, nullptr, kMdPicture_icon2}};

// 32 rows of 32: '#' black, 'o' white, '.' transparent.
constexpr const char* kPen[32] = {
    "..............##................", ".............#oo#...............", "............#oooo#..............",
    "...........#oooo#...............", "..........#oooo#................", ".........#oooo#.................",
    "........#oooo#..................", ".......#oooo#...................", "......#oooo#....................",
    ".....#oooo#.....................", "....#oooo#......................", "...#oooo#.......................",
    "..#ooo##........................", "..#oo#..........................", ".#o##...........................",
    ".##.............................", "#...............................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................"};

// The arms lie on row 15 and column 15, counted from 0, and leave the centre open: the pixel at
// (15, 15) is transparent, so the point being aimed at stays visible.
constexpr const char* kCross[32] = {
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "................................",
    "###############.################", "................................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "...............#................", "...............#................",
    "...............#................", "................................"};

// The two numbers are the hot spot, column then row, and must follow the picture. The pen's tip is
// the single '#' at column 0 of row 16, hence 0, 16; the cross uses its centre, 15, 15. Entries
// with nullptr for the rows have a hot spot but no drawing in this table.
constexpr std::array kCursors{
    user::CursorResource{kMdPenCursor, nullptr, 0, 16, kPen},
    user::CursorResource{kMdHighlighterCursor, nullptr, 0, 16, kPen},
    user::CursorResource{kMdPointerCursor, nullptr, 1, 1, nullptr},
    user::CursorResource{kMdRectangleCursor, nullptr, 15, 15, kCross},
    user::CursorResource{kMdEllipseCursor, nullptr, 15, 15, kCross},
    user::CursorResource{kMdLineCursor, nullptr, 15, 15, kCross},
    user::CursorResource{kMdHelpCursor, nullptr, 0, 0, nullptr},
    user::CursorResource{kMdHandCursor, nullptr, 8, 0, nullptr},
    user::CursorResource{kMdPointerInUseCursor, nullptr, 1, 1, nullptr},
};

}  // namespace

// The span refers to static data, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const BYTE> MdBitmapBytes(UINT id) {
  for (const auto& b : kBitmaps)
    if (b.id == id) return b.bmp;
  return {};
}

std::span<const BYTE> MdIconBytes(UINT id) {
  for (const auto& i : kIcons)
    if (i.id == id) return i.bmp;
  return {};
}

// Registers every table under the same instance, so this has to run before anything loads one of
// these resources by id or name. A new kind of resource needs its own call here.
void MdRegisterResources(HINSTANCE hInstance) {
  MdRegisterStringTable(hInstance);
  MdRegisterMenus(hInstance);
  MdRegisterAccelerators(hInstance);
  MdRegisterDialogs(hInstance);
  // The cursors, bitmaps and icons are tables of this file and go straight to the platform; the
  // four calls above reach tables private to other files.
  user::RegisterCursorTable(hInstance, kCursors);
  user::RegisterBitmapTable(hInstance, kBitmaps);
  user::RegisterIconTable(hInstance, kIcons);
}
