/*
 * Runs a small popup window that catches the notices posted to it. Pump dispatches the waiting
 * messages, Proc finds its object through a window property and appends to notices, and Codes
 * reads the codes back in order of arrival.
 */
#include "tests/notebook/model/noticetest.h"

#include "platform/user/message.h"

namespace modeltest {
namespace {

constexpr char kSelf[] = "NoticeWindow";

}  // namespace

NoticeWindow::NoticeWindow(const char* className) : className_(className) {
  WNDCLASS wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = className_;
  RegisterClass(&wc);
  hwnd_ = CreateWindow(className_, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Set once the window exists, so messages sent during creation find no object and go to
  // DefWindowProc.
  SetProp(hwnd_, kSelf, reinterpret_cast<HANDLE>(this));
}

NoticeWindow::~NoticeWindow() {
  RemoveProp(hwnd_, kSelf);
  DestroyWindow(hwnd_);
  UnregisterClass(className_, nullptr);
}

std::vector<WPARAM> NoticeWindow::Codes() const {
  std::vector<WPARAM> codes;
  for (const Notice& n : notices) codes.push_back(n.code);
  return codes;
}

std::vector<WPARAM> NoticeWindow::Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  return Codes();
}

LRESULT NoticeWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<NoticeWindow*>(GetProp(hwnd, kSelf));
  if (msg != kOmNotifyMessage || self == nullptr) return DefWindowProc(hwnd, msg, wp, lp);
  Notice n{wp, {nullptr, nullptr, -1}};
  if (wp == kOmNotifyPage || wp == kOmNotifyAnnotation || wp == kOmNotifyPageReplaced) {
    auto* r = reinterpret_cast<OmNotifyRecord*>(lp);
    n.record = *r;
    delete r;
  }
  // The pending mark is cleared at delivery, before the notice is recorded.
  if (wp == kOmNotifyPageList) OmPageListNoticePending() = 0;
  self->notices.push_back(n);
  return 0;
}

}  // namespace modeltest
