// The framework's owners of GDI objects: the object is deleted with its
// owner unless it was detached first.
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
  BOOL Attach(HGDIOBJ h) {
    if (h == nullptr || m_hObject != nullptr) return FALSE;
    m_hObject = h;
    return TRUE;
  }
  // Gives the handle back without deleting it.
  HGDIOBJ Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  BOOL DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    return ::DeleteObject(Detach());
  }

 protected:
  HGDIOBJ m_hObject = nullptr;
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};
