/*
 * Moves a GDI handle in and out of its owner, clearing the field once the handle is deleted or
 * handed over.
 */
#include "platform/afx/afxgdi.h"

#include <utility>

BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (h == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = h;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr || !::DeleteObject(m_hObject)) return FALSE;
  m_hObject = nullptr;
  return TRUE;
}
