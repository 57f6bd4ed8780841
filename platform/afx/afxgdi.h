// The framework's owners of GDI objects: the object is deleted with its
// owner unless it was detached first. An owner that holds no object has
// a NULL handle; the Create functions return FALSE when the object cannot
// be had (or one is held already) and leave the owner as it was.
#pragma once

#include "platform/gdi/wingdi.h"

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // Takes over h; FALSE for no handle or when one is held already.
  BOOL Attach(HGDIOBJ h);
  // Gives the handle back without deleting it.
  HGDIOBJ Detach();
  // Deletes the object; FALSE when none is held or GDI refuses (the
  // object is still selected into a DC), and then it stays held.
  BOOL DeleteObject();

  HGDIOBJ m_hObject = nullptr;
};

class CPen : public CGdiObject {
 public:
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    return m_hObject == nullptr && Attach(::CreatePen(nPenStyle, nWidth, crColor));
  }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
 public:
  BOOL CreateSolidBrush(COLORREF crColor) { return m_hObject == nullptr && Attach(::CreateSolidBrush(crColor)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(HDC hdc, int nWidth, int nHeight) {
    return m_hObject == nullptr && Attach(::CreateCompatibleBitmap(hdc, nWidth, nHeight));
  }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CPalette : public CGdiObject {
 public:
  operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) {
    return m_hObject == nullptr && Attach(::CreateRectRgn(x1, y1, x2, y2));
  }
  BOOL CreateRectRgnIndirect(const RECT* lpRect) {
    return m_hObject == nullptr && Attach(::CreateRectRgnIndirect(lpRect));
  }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};
