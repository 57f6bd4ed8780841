// The framework's device contexts and the guards that put a DC back as it
// was. A CDC owns the DC it holds (deleted with it unless detached); a
// CClientDC gives a window's DC back to the window system. A CDC converts
// to its HDC, so it goes wherever a GDI call takes one; a CDC holding no
// DC has a NULL handle.
//
// Owners of objects selected into a DC are declared before the DC, and
// the guard that selects them after it, so that at scope exit the object
// leaves the DC before either is deleted.
#pragma once

#include <utility>

#include "platform/afx/afxgdi.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/userdef.h"

class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  // Takes over hDC; FALSE for no handle or when one is held already.
  BOOL Attach(HDC hDC);
  // Gives the DC back without deleting it.
  HDC Detach();

  // A memory DC compatible with hDC (NULL: with the display); FALSE when
  // none can be had or a DC is held already.
  BOOL CreateCompatibleDC(HDC hDC);
  BOOL DeleteDC();

  // The previously selected object; NULL on failure.
  HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
  HGDIOBJ SelectObject(const CGdiObject& object) { return SelectObject(object.GetSafeHandle()); }
  HGDIOBJ SelectStockObject(int nIndex) { return SelectObject(::GetStockObject(nIndex)); }
  // The saved state's number, 0 on failure; RestoreDC(-1) is the latest.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }

  HDC m_hDC = nullptr;
};

// A memory DC compatible with another DC (NULL: with the display), made at
// construction; GetSafeHdc is NULL when none could be had.
class CMemDC : public CDC {
 public:
  CMemDC() = default;
  explicit CMemDC(HDC hdcCompatible) { CreateCompatibleDC(hdcCompatible); }
};

// The client area's DC of a window, or of the screen for NULL; NULL when
// the window system gives none.
class CClientDC : public CDC {
 public:
  explicit CClientDC(HWND hWnd);
  ~CClientDC() override;
  // Gives the DC back before the end of the scope.
  int ReleaseDC();  // 1 when released

 protected:
  // No DC yet, for owners that ask for one only when they have a window.
  CClientDC() = default;
  HWND m_hWnd = nullptr;
};

// One WM_PAINT's painting: BeginPaint at construction, EndPaint at exit.
// m_ps holds what BeginPaint gave (the rectangle to paint, the erase flag).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(HWND hWnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};

// An object selected into a DC for the scope; the object it replaced is
// selected again at exit (or at Restore). Guards on one DC put their
// objects back in the reverse order of their selection.
class CSelectedObject {
 public:
  CSelectedObject(HDC hDC, HGDIOBJ hObject) : m_hDC(hDC), m_hOld(::SelectObject(hDC, hObject)) {}
  CSelectedObject(HDC hDC, const CGdiObject& object) : CSelectedObject(hDC, object.GetSafeHandle()) {}
  ~CSelectedObject() { Restore(); }
  CSelectedObject(const CSelectedObject&) = delete;
  CSelectedObject& operator=(const CSelectedObject&) = delete;

  // FALSE when the selection failed (and nothing is to be put back).
  BOOL IsSelected() const { return m_hOld != nullptr; }
  HGDIOBJ GetOldObject() const { return m_hOld; }
  void Restore() {
    if (m_hOld != nullptr) ::SelectObject(m_hDC, std::exchange(m_hOld, nullptr));
  }

 private:
  HDC m_hDC;
  HGDIOBJ m_hOld;
};

// A palette selected into a DC for the scope (nothing for NULL); the one
// it replaced is selected again at exit, as a background palette.
class CSelectedPalette {
 public:
  CSelectedPalette(HDC hDC, HPALETTE hPalette, BOOL bForceBackground)
      : m_hDC(hDC), m_hOld(hPalette != nullptr ? ::SelectPalette(hDC, hPalette, bForceBackground) : nullptr) {}
  ~CSelectedPalette() {
    if (m_hOld != nullptr) ::SelectPalette(m_hDC, m_hOld, TRUE);
  }
  CSelectedPalette(const CSelectedPalette&) = delete;
  CSelectedPalette& operator=(const CSelectedPalette&) = delete;

  BOOL IsSelected() const { return m_hOld != nullptr; }

 private:
  HDC m_hDC;
  HPALETTE m_hOld;
};

// The state of a DC (objects, modes, origins, clipping) saved for the
// scope and restored at exit.
class CSavedDC {
 public:
  explicit CSavedDC(HDC hDC) : m_hDC(hDC), m_nSaved(hDC != nullptr ? ::SaveDC(hDC) : 0) {}
  ~CSavedDC() {
    if (m_nSaved != 0) ::RestoreDC(m_hDC, m_nSaved);
  }
  CSavedDC(const CSavedDC&) = delete;
  CSavedDC& operator=(const CSavedDC&) = delete;

  // 0 when the state could not be saved.
  int GetSavedDC() const { return m_nSaved; }

 private:
  HDC m_hDC;
  int m_nSaved;
};
