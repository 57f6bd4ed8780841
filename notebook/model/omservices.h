// What the annotations ask of the object manager, the page and the page
// window. Those parts implement this interface; until they exist, and in
// tests, a stand-in is installed for the task. Every call tolerates a task
// without one: the annotation then behaves as if its page had no window and
// nothing else on it.
#pragma once

#include <cstdint>

#include "platform/gdi/wingdi.h"

class CCANNOTATION;
class CCPAGE;

class COmServices {
 public:
  virtual ~COmServices() = default;

  // CObjectManager::PageIndex: the page's position in the private notebook
  // (bPrivate) or the public meeting, -1 when it is not there.
  virtual int PageIndex(CCPAGE* pPage, BOOL bPrivate) = 0;

  // The window that shows the page, or NULL.
  virtual HWND GetPageWindow(CCPAGE* pPage) = 0;
  // The main frame's public page window, or NULL.
  virtual HWND GetPublicPageWindow() = 0;
  // The page's scroll origin: the window origin of its page coordinates.
  virtual POINT GetScrollOrigin(CCPAGE* pPage) = 0;

  // The page's largest right and bottom coordinates reached by annotations.
  virtual void GetPageExtent(CCPAGE* pPage, std::int16_t* pRight, std::int16_t* pBottom) = 0;
  virtual void SetPageExtent(CCPAGE* pPage, std::int16_t nRight, std::int16_t nBottom) = 0;
  // CCPAGE::GetFirstAnnotation and CCPAGE::GetNextAnnotation: the page's
  // annotations in list order; NULL at the end.
  virtual CCANNOTATION* GetFirstAnnotation(CCPAGE* pPage) = 0;
  virtual CCANNOTATION* GetNextAnnotation(CCPAGE* pPage) = 0;

  // CPageWnd::DrawPageRect of the page window hwndPage: repaints prc (window
  // coordinates) of its current page into hdc, or into its off-screen bitmap
  // when hdc is NULL.
  virtual void DrawPageRect(HWND hwndPage, const RECT* prc, BOOL bErase, HDC hdc) = 0;
};

// The current task's services; NULL when none is installed.
COmServices* OmGetServices();
// Installs p for the current task (NULL removes it); returns the previous.
COmServices* OmSetServices(COmServices* p);
