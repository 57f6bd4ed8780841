// A test frame with every tool window of the notebook's main window,
// laid out as the main frame lays out its bars, for tests that need the
// whole window and for a picture a reviewer can look at.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"
#include "platform/zntool/zntool.h"

namespace zntoolframe {

// The child ids the main frame gives its tool windows.
inline constexpr WORD kAnnotationId = 12;
inline constexpr WORD kDataId = 16;
inline constexpr WORD kPublicTabsId = 11;
inline constexpr WORD kPrivateTabsId = 23;
inline constexpr WORD kStatusId = 13;
inline constexpr WORD kAttendeesId = 14;
inline constexpr WORD kSpiralId = 15;
inline constexpr WORD kPublicOuterId = 22;
inline constexpr WORD kPrivateOuterId = 21;

// A tool-set item as the notebook's tables give it.
struct Item {
  WORD kind, command, picture, second;
  COLORREF colour;
};

// Little-endian words into a descriptor's bytes.
void Put16(BYTE* at, WORD v);
void Put32(BYTE* at, DWORD v);

// A tool-set descriptor as the notebook program lays it out, with its item
// table registered for as long as it lives.
struct ToolSet {
  ZNTOOLSET header{};
  std::vector<BYTE> items;
  DWORD id = 0;

  ToolSet(WORD child, WORD style, const char* title, WORD placement, short x, short y, const std::vector<Item>& list);
  ~ToolSet();
  ToolSet(const ToolSet&) = delete;
  ToolSet& operator=(const ToolSet&) = delete;
};

class TestFrame {
 public:
  // pageLister makes the Page Lister pane in the frame (it is left out
  // when there is none); its window is kept as pageLister().
  explicit TestFrame(int width = 800, int height = 600, std::function<HWND(HWND frame)> pageLister = nullptr);
  ~TestFrame();
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  HWND frame() const { return frame_; }
  HWND annotation = nullptr, data = nullptr, publicTabs = nullptr, privateTabs = nullptr, status = nullptr,
       attendees = nullptr, spiral = nullptr, publicOuter = nullptr, privateOuter = nullptr,
       publicPage = nullptr, privatePage = nullptr, pageLister = nullptr;
  RECT panes{};  // the area of the panes and the spiral, from the last layout
  // The WM_COMMAND notices the frame heard: (wParam's id, code).
  std::vector<std::pair<int, int>> heard;
  // Sees every message of the frame first; an answer ends it there (the
  // Page Lister's notices, for example).
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> onMessage;

  // Fills the bars as a running notebook would: pages, two participants,
  // the status panes.
  void FillLikeAMeeting();
  // Lays the frame out again (its WM_SIZE).
  void Layout();
  // The whole window, painted, as a PNG file.
  bool SavePng(const std::string& path);

 private:
  HWND frame_ = nullptr;
  std::vector<std::unique_ptr<ToolSet>> descriptors_;
};

}  // namespace zntoolframe
