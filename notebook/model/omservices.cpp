/*
 * Holds, for each task, the installed services, the installed page windows and two notice words,
 * and carries the model's notifications to the main frame's window. Every sender asks mainWindow()
 * first, which gives NULL both when no services are installed and when they name no main frame.
 * Records travel as raw pointers in lParam, so a delivered record belongs to the receiver and must
 * not be touched here afterwards.
 */
#include "notebook/model/omservices.h"

#include <utility>

#include "notebook/model/annot.h"
#include "notebook/model/page.h"
#include "notebook/model/picfile.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/message.h"

namespace {

struct OmServicesState {
  COmServices* services = nullptr;
  COmPageWindows* pageWindows = nullptr;
  WORD pageListNotice = 0;
  WORD insertRequest = 1;
};

OmServicesState& servicesState() { return kernel::TaskState<OmServicesState>(); }

}  // namespace

int COmServices::AnnotationPosition(CCANNOTATION* pAnnotation) {
  CCPAGE* page = pAnnotation != nullptr ? pAnnotation->GetPage() : nullptr;
  if (page == nullptr || page->GetList() == nullptr) return -1;
  return page->IndexOf(pAnnotation);
}

// Deleting the collection frees the list object alone; the pages in it are not deleted. The result
// 0 tells the caller that nothing was executed.
int COmServices::ExecuteReplacePageMessage(RWCollection* pages, int, const CCOBJECTID*) {
  delete pages;
  return 0;
}

WORD COmServices::GetColorDepth() { return PictureDefaultColorDepth(); }

COmServices* OmGetServices() { return servicesState().services; }

// The exchange hands back the earlier pointer, so a caller can install its own services for a
// while and then restore what was there.
COmServices* OmSetServices(COmServices* p) { return std::exchange(servicesState().services, p); }

COmPageWindows* OmGetPageWindows() { return servicesState().pageWindows; }

COmPageWindows* OmSetPageWindows(COmPageWindows* p) { return std::exchange(servicesState().pageWindows, p); }

namespace {
HWND mainWindow() {
  COmServices* om = OmGetServices();
  return om != nullptr ? om->GetMainWindow() : nullptr;
}
}  // namespace

LRESULT OmSendNotify(WPARAM wCode, LPARAM lParam) {
  HWND hwnd = mainWindow();
  return hwnd != nullptr ? SendMessage(hwnd, kOmNotifyMessage, wCode, lParam) : 0;
}

LRESULT OmSendNotify(WPARAM wCode, OmNotifyRecord* pRecord) {
  HWND hwnd = mainWindow();
  if (hwnd == nullptr) {
    delete pRecord;
    return 0;
  }
  return SendMessage(hwnd, kOmNotifyMessage, wCode, reinterpret_cast<LPARAM>(pRecord));
}

// The window is checked before the record is made, so the early return has nothing to free.
LRESULT OmSendFileNotice(UINT nMessage, WPARAM wCode, DWORD dwValue, LPCSTR pszPath) {
  HWND hwnd = mainWindow();
  if (hwnd == nullptr) return 0;
  auto* record = new OmFileNoticeRecord{dwValue, pszPath, 0};
  return SendMessage(hwnd, nMessage, wCode, reinterpret_cast<LPARAM>(record));
}

void OmPostNotify(WPARAM wCode, OmNotifyRecord* pRecord) {
  HWND hwnd = mainWindow();
  // A failed post, for instance on a full message queue, leaves the record without a receiver, so
  // it is freed just as when there is no window.
  if (hwnd == nullptr ||
      !PostMessage(hwnd, kOmNotifyMessage, wCode, reinterpret_cast<LPARAM>(pRecord))) {
    delete pRecord;
  }
}

WORD& OmPageListNoticePending() { return servicesState().pageListNotice; }

// The flag merges bursts: three changes made before the main window handles the first notice put
// one message in the queue, not three.
void OmNotifyPageListChanged() {
  WORD& pending = OmPageListNoticePending();
  if (pending != 0) return;
  pending = 1;
  HWND hwnd = mainWindow();
  if (hwnd != nullptr) PostMessage(hwnd, kOmNotifyMessage, kOmNotifyPageList, 0);
}

WORD& OmInsertRequestSwitch() { return servicesState().insertRequest; }
