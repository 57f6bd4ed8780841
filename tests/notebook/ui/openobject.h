// An OLE object open in the test server, on the frame's current public
// page: what the tests of the questions asked about open objects start from.
#pragma once

#include <memory>

#include "notebook/model/oannotat.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxmain.h"
#include "platform/ole/olestream.h"
#include "tests/common/olememstream.h"
#include "tests/common/oletestserver.h"

namespace nbtest {

// An annotation whose object (600 bytes of native data, a 1-inch blue
// presentation) was shown with its primary verb, the server having taken
// it and said its first line; NULL when a step failed.
inline std::unique_ptr<CCOLEANNOTATION> OpenObjectInTestServer(CMainFrame& f, mdtest::OleTestServer& server) {
  ole::ObjectData d;
  d.className = "MDTestObject";
  d.native.assign(600, 0x5A);
  d.presentation = ole::Presentation{2540, 2540, ole::SolidPresentationMetafile(2540, 2540, RGB(0, 128, 255))};
  auto a = std::make_unique<CCOLEANNOTATION>();
  a->SetPage(f.ObjectManager()->CurrentPage(FALSE));
  CEmbeddedItem* item = a->CreateItem(nullptr);
  if (item == nullptr) return nullptr;
  mdtest::OleMemoryStream src(ole::Encode(d));
  item->LoadFromStream(src.stream(), static_cast<WORD>(d.type), CEmbeddedItem::GetUniqueName());
  a->DoVerb(0);
  if (!server.Accept() || !server.Line().has_value() || !a->IsItemOpen()) return nullptr;
  return a;
}

}  // namespace nbtest
