// Tool-button pictures: 22x22 colour bitmaps on the button face, one per
// picture number, drawn in the tool's colour.
#include <array>
#include <span>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"

namespace zntool::detail {

namespace {

// The colour of buttons that carry no tool colour: the picture's own.
constexpr COLORREF kNoToolColour = 1;

// Fills a closed polygon; Polygon joins the last point to the first, so the point lists don't
// repeat it. When the brush or pen can't be made, the shape is left out and the rest of the
// picture is still drawn.
void Shape(HDC dc, std::span<const POINT> points, COLORREF fill, COLORREF outline) {
  CBrush brush;
  CPen pen;
  if (!brush.CreateSolidBrush(fill) || !pen.CreatePen(PS_SOLID, 1, outline)) return;
  // The selections are declared after the brush and pen, so they are destroyed first and GDI is
  // not asked to delete an object still selected.
  CSelectedObject b(dc, brush);
  CSelectedObject p(dc, pen);
  Polygon(dc, points.data(), static_cast<int>(points.size()));
}

// Draws an open line through the points; unlike Shape, the ends are not joined.
void Stroke(HDC dc, std::span<const POINT> points, int width, COLORREF colour) {
  CPen pen;
  if (!pen.CreatePen(PS_SOLID, width, colour)) return;
  CSelectedObject p(dc, pen);
  Polyline(dc, points.data(), static_cast<int>(points.size()));
}

// An ellipse or rectangle: filled (black outline, colour inside) or open
// (a two-pixel outline of the colour, the face showing through).
void Figure(HDC dc, bool ellipse, bool filled, COLORREF colour) {
  // Declared out here, not in the if below, because the selection made from its handle must end
  // before the brush is deleted.
  CBrush brush;
  CPen pen;
  if (!pen.CreatePen(PS_SOLID, filled ? 1 : 2, filled ? kDark : colour)) return;
  CSelectedObject p(dc, pen);
  HGDIOBJ fill = GetStockObject(NULL_BRUSH);
  if (filled) {
    if (!brush.CreateSolidBrush(colour)) return;
    fill = brush.GetSafeHandle();
  }
  CSelectedObject b(dc, fill);
  // GDI leaves out the right and bottom edges: with the one-pixel pen the ellipse covers x 2 to 19
  // and y 5 to 17.
  if (ellipse)
    Ellipse(dc, 2, 5, 20, 18);
  else
    Rectangle(dc, 3, 5, 19, 18);
}

constexpr POINT kArrow[] = {{5, 2}, {5, 17}, {9, 13}, {12, 19}, {14, 18}, {11, 12}, {16, 12}};

void Text(HDC dc, COLORREF c) {
  const POINT a[] = {{4, 19}, {11, 3}, {18, 19}};
  Stroke(dc, a, 3, c);
  // At y 13 the legs are at about x 6.6 and 15.4, so a bar from 7 to 16 meets both.
  const POINT bar[] = {{7, 13}, {16, 13}};
  Stroke(dc, bar, 2, c);
}

void Pen(HDC dc, COLORREF c) {
  const POINT body[] = {{15, 2}, {19, 6}, {8, 17}, {4, 13}};
  Shape(dc, body, c, kDark);
  // Shares the edge (4,13)-(8,17) with the body, so the two must be moved together.
  const POINT nib[] = {{4, 13}, {8, 17}, {2, 19}};
  Shape(dc, nib, kDark, kDark);
}

// The tool's colour goes only into the strip under the tip; the body stays light.
void Highlighter(HDC dc, COLORREF c) {
  const POINT body[] = {{8, 2}, {14, 2}, {14, 10}, {12, 14}, {10, 14}, {8, 10}};
  Shape(dc, body, kLight, kDark);
  FillSolid(dc, RECT{2, 15, 20, 20}, c);
}

void Camera(HDC dc, COLORREF c) {
  const POINT body[] = {{2, 7}, {7, 7}, {9, 4}, {14, 4}, {16, 7}, {20, 7}, {20, 18}, {2, 18}};
  Shape(dc, body, kShadow, kDark);
  CBrush lens;
  CPen pen;
  if (!lens.CreateSolidBrush(c) || !pen.CreatePen(PS_SOLID, 1, kDark)) return;
  CSelectedObject b(dc, lens);
  CSelectedObject p(dc, pen);
  Ellipse(dc, 7, 8, 16, 17);
}

void Return(HDC dc, COLORREF c) {
  const POINT page[] = {{6, 2}, {16, 2}, {19, 5}, {19, 20}, {6, 20}};
  Shape(dc, page, kLight, kDark);
  // Drawn after the page because it overlaps the page's left edge.
  const POINT arrow[] = {{2, 12}, {7, 7}, {7, 10}, {14, 10}, {14, 14}, {7, 14}, {7, 17}};
  Shape(dc, arrow, c, kDark);
}

void Drag(HDC dc, COLORREF c) {
  CPen pen;
  // A PS_DOT pen is dotted only at width 1; a wider one would draw solid.
  if (!pen.CreatePen(PS_DOT, 1, kDark)) return;
  {
    CSelectedObject p(dc, pen);
    CSelectedObject b(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 2, 2, 17, 15);
  }
  const POINT cross1[] = {{16, 11}, {16, 21}};
  const POINT cross2[] = {{11, 16}, {21, 16}};
  Stroke(dc, cross1, 2, c);
  Stroke(dc, cross2, 2, c);
}

void Share(HDC dc, COLORREF c) {
  FillSolid(dc, RECT{1, 3, 10, 10}, c);
  FrameSolid(dc, RECT{1, 3, 10, 10}, kDark);
  FillSolid(dc, RECT{12, 12, 21, 19}, c);
  FrameSolid(dc, RECT{12, 12, 21, 19}, kDark);
  // The arrow is dark whatever the colour, so the greyed form differs only in the two boxes.
  const POINT arrow[] = {{9, 13}, {14, 8}, {12, 8}, {16, 5}, {17, 10}, {15, 9}, {10, 14}};
  Shape(dc, arrow, kDark, kDark);
}

void Lock(HDC dc, COLORREF c) {
  CPen pen;
  if (!pen.CreatePen(PS_SOLID, 2, kDark)) return;
  {
    CSelectedObject p(dc, pen);
    CSelectedObject b(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 6, 2, 16, 14);
  }
  // Covers the lower part of the ellipse, leaving only its top as the shackle, so it must come
  // after it.
  FillSolid(dc, RECT{4, 9, 18, 20}, c);
  FrameSolid(dc, RECT{4, 9, 18, 20}, kDark);
  FillSolid(dc, RECT{10, 12, 12, 17}, kDark);
}

void Stop(HDC dc, COLORREF c) {
  const POINT octagon[] = {{7, 1}, {14, 1}, {20, 7}, {20, 14}, {14, 20}, {7, 20}, {1, 14}, {1, 7}};
  Shape(dc, octagon, c, kDark);
  FillSolid(dc, RECT{5, 9, 17, 12}, kLight);
}

struct Picture {
  WORD number;
  COLORREF own;  // the colour when the button carries none
  bool grey;     // the greyed form of another picture
  // Draws in coordinates 0 to 21; DrawToolImage has already moved the origin and set the clipping.
  void (*draw)(HDC, COLORREF);
};

// These wrappers fix Figure's two flags so that it fits the draw pointer of the table.
void EllipseOpen(HDC dc, COLORREF c) { Figure(dc, true, false, c); }
void EllipseFilled(HDC dc, COLORREF c) { Figure(dc, true, true, c); }
void RectOpen(HDC dc, COLORREF c) { Figure(dc, false, false, c); }
void RectFilled(HDC dc, COLORREF c) { Figure(dc, false, true, c); }
void StraightLine(HDC dc, COLORREF c) {
  const POINT line[] = {{3, 18}, {19, 4}};
  Stroke(dc, line, 2, c);
}
void Pointer(HDC dc, COLORREF c) { Shape(dc, kArrow, c, kDark); }
void Selection(HDC dc, COLORREF c) {
  Shape(dc, kArrow, c, kDark);
  FrameSolid(dc, RECT{13, 2, 20, 9}, kDark);
}

// Numbers must be unique, since Find takes the first match; the order is otherwise free. A greyed
// entry reuses the draw function of the normal one with kShadow.
constexpr std::array kPictures{
    Picture{1, kDark, false, &Text},
    Picture{2, kDark, false, &Pen},
    Picture{4, RGB(0, 0, 255), false, &Camera},
    Picture{6, RGB(255, 0, 0), false, &Pointer},
    Picture{8, RGB(255, 255, 0), false, &Highlighter},
    Picture{9, kLight, false, &Selection},
    Picture{10, RGB(0, 128, 0), false, &Return},
    Picture{11, RGB(255, 0, 0), false, &Drag},
    Picture{12, RGB(0, 0, 255), false, &Share},
    Picture{14, RGB(255, 255, 0), false, &Lock},
    Picture{15, RGB(255, 0, 0), false, &Stop},
    Picture{16, kDark, false, &EllipseOpen},
    Picture{17, kDark, false, &EllipseFilled},
    Picture{21, kDark, false, &RectOpen},
    Picture{22, kDark, false, &RectFilled},
    Picture{25, kDark, false, &StraightLine},
    Picture{27, kShadow, true, &Share},
    Picture{28, kShadow, true, &Lock},
    Picture{29, kShadow, true, &Stop},
};

// The pointer leads into the static table, so it stays valid; an unlisted number such as 3 gives
// null.
const Picture* Find(WORD number) {
  for (const Picture& p : kPictures)
    if (p.number == number) return &p;
  return nullptr;
}

}  // namespace

bool HasToolImage(WORD number) { return Find(number) != nullptr; }

void DrawToolImage(HDC dc, int x, int y, WORD number, COLORREF colour) {
  const Picture* p = Find(number);
  if (p == nullptr) return;
  // Greyed pictures ignore the tool's colour: 28 is drawn in kShadow even for a red tool. Picture
  // 6 with colour 1 takes its own red. The test comes before the mask, which drops the high byte,
  // so 0x02FF0000 is drawn as 0x00FF0000.
  const COLORREF c = (p->grey || colour == kNoToolColour) ? p->own : (colour & 0x00FFFFFF);
  CSavedDC saved(dc);
  SetViewportOrgEx(dc, x, y, nullptr);
  // The rectangle is in logical units, so the origin must be set first. It keeps wide pens from
  // marking anything outside the picture's square.
  IntersectClipRect(dc, 0, 0, ZN_TOOLIMAGE_SIZE, ZN_TOOLIMAGE_SIZE);
  p->draw(dc, c);
}

}  // namespace zntool::detail

HBITMAP ZnCreateToolImage(const ZNTOOLIMAGE* image) {
  using namespace zntool;
  if (image == nullptr || !detail::HasToolImage(image->picture)) return nullptr;
  CClientDC screen(nullptr);
  CMemDC mem(screen);
  CBitmap bitmap;
  // Made compatible with the screen, not with mem: a new memory DC holds a monochrome bitmap, and
  // one made to match it would lose the colours.
  if (mem.GetSafeHdc() == nullptr || !bitmap.CreateCompatibleBitmap(screen, ZN_TOOLIMAGE_SIZE, ZN_TOOLIMAGE_SIZE))
    return nullptr;
  {
    // The inner block ends the selection before the handle is given away, as a bitmap can be
    // selected into only one DC at a time.
    CSelectedObject selected(mem, bitmap);
    if (!selected.IsSelected()) return nullptr;
    // A new bitmap's contents are undefined, and the draw functions leave much of the square
    // untouched.
    FillSolid(mem, RECT{0, 0, ZN_TOOLIMAGE_SIZE, ZN_TOOLIMAGE_SIZE}, kFace);
    detail::DrawToolImage(mem, 0, 0, image->picture, image->color);
  }
  // Detach gives up ownership, so the destructor doesn't delete the bitmap the caller receives.
  return static_cast<HBITMAP>(bitmap.Detach());
}
