/*
 * Ties GDI and window DCs to the lifetime of C++ objects; Detach clears the handle before each
 * release, so a DC is given back once.
 */
#include "platform/afx/afxdc.h"

#include <utility>

#include "platform/user/paint.h"

CDC::~CDC() { DeleteDC(); }

BOOL CDC::Attach(HDC hDC) {
  if (hDC == nullptr || m_hDC != nullptr) return FALSE;
  m_hDC = hDC;
  return TRUE;
}

HDC CDC::Detach() { return std::exchange(m_hDC, nullptr); }

BOOL CDC::CreateCompatibleDC(HDC hDC) { return m_hDC == nullptr && Attach(::CreateCompatibleDC(hDC)); }

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

CClientDC::CClientDC(HWND hWnd) : m_hWnd(hWnd) { Attach(::GetDC(hWnd)); }

// This runs before ~CDC, which then finds no handle and does not delete a window's DC.
CClientDC::~CClientDC() { ReleaseDC(); }

int CClientDC::ReleaseDC() { return m_hDC != nullptr ? ::ReleaseDC(m_hWnd, Detach()) : 0; }

CPaintDC::CPaintDC(HWND hWnd) : m_hWnd(hWnd) { Attach(::BeginPaint(hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  // EndPaint ends the painting that BeginPaint began, DC or none.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}
