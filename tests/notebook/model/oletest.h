// Shared set-up of the OLE annotation tests: the picture tests' window and
// stand-in, an OLE client document of the task, objects made from the
// library's stream form and a main-window double that records what the
// annotations tell the main frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "notebook/model/oannotat.h"
#include "platform/kit/rwcoll.h"
#include "platform/ole/olestream.h"
#include "tests/notebook/model/pictest.h"

namespace oletest {

inline constexpr COLORREF kObjectColour = RGB(0, 128, 255);

// An object of the test class whose stream form is total bytes long (the
// native data fills what the rest leaves; random bytes unless packable),
// with a 1-inch square presentation of the colour.
ole::ObjectData ObjectOfSize(std::size_t total, bool packable = false, COLORREF colour = kObjectColour,
                             LONG type = OT_EMBEDDED);

// The stand-in with what the OLE tests ask of the object manager: an id
// dictionary per meeting, page and annotation positions, and the main
// window, whose 0x468 notices it records (code 18 records are freed).
class OleOm : public annottest::FakeOm {
 public:
  OleOm();
  ~OleOm() override;
  int PageIndex(CCPAGE* p, BOOL bPrivate) override { return bPrivate ? -1 : publicIndex; }
  int AnnotationPosition(CCANNOTATION*) override { return position; }
  HWND GetMainWindow() override { return mainWindow; }
  RWHashDictionary* GetIdDictionary(int n) override { return n == 0 ? &publicIds : n == 1 ? &privateIds : nullptr; }

  struct Notice {
    WPARAM code;
    CCANNOTATION* annotation;
  };
  std::vector<Notice> notices;
  // Runs for code 18 with the record's annotation (the main frame's part).
  std::function<void(CCOLEANNOTATION*)> onChanged;
  int publicIndex = 0;
  int position = 0;
  HWND mainWindow = nullptr;
  RWHashDictionary publicIds;
  RWHashDictionary privateIds;
};

class OleTest : public pictest::PictureTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An annotation whose item holds the object, captured (as the main
  // frame's paste makes one), at (0, 0) in the window.
  std::unique_ptr<CCOLEANNOTATION> Pasted(const ole::ObjectData& d);
  // A copy of a through a value stream: native data, no item.
  std::unique_ptr<CCOLEANNOTATION> Received(const CCOLEANNOTATION& a);
  // Pixels of the window inside r that are exactly c.
  int CountColour(const RECT& r, COLORREF c) const;

  OleOm ole;
  std::unique_ptr<COleDoc> doc;
  COmServices* saved = nullptr;
};

// The replacement the main frame makes for a code-18 notice: a new
// annotation takes the item over and captures the new data; the item's
// flags 0x41 are cleared. The old annotation keeps its data.
std::unique_ptr<CCOLEANNOTATION> ReplaceAsMainFrame(CCOLEANNOTATION* old);

}  // namespace oletest
