// Meeting files from anywhere given to the object manager's open: the first
// byte picks replacing or merging and the public meeting or the private
// notebook, the rest is the file. Whatever the file holds, the open answers
// a file result code, and a failed open leaves both meetings as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzztemp.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

struct Program {
  HINSTANCE instance = kernel::RegisterProgram("FUZZMTG");
  std::unique_ptr<CMemoryManager> mm;

  Program() {
    MdRegisterStringTable(instance);
    OmInstallKitErrorHandler();
    mm = std::make_unique<CMemoryManager>();
  }
};

// A notebook alone, with a page in each meeting.
struct Notebook {
  CCPARTICIPANT local{CCPERSON("Fuzz", ""), 0};
  CObjectManager om{nullptr, &local};

  Notebook() {
    om.CreateNewMeeting();
    om.AddPage(new CCPAGE(), TRUE, nullptr, -1);
  }
};

std::vector<std::uint8_t> bytesOf(const CCMEETING* m) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, m);
  }
  return buf.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program* program = new Program();  // lives for the run
  static_cast<void>(program);
  static FuzzTempPath path("fuzz_meetingfile");
  if (size < 1 || size > (1u << 22)) return 0;
  path.rewrite(data + 1, size - 1);
  Notebook notebook;
  CObjectManager& om = notebook.om;
  const BOOL merge = (data[0] & 1) != 0;
  const BOOL priv = (data[0] & 2) != 0;
  const std::vector<std::uint8_t> pub = bytesOf(om.GetMeeting(FALSE)), own = bytesOf(om.GetMeeting(TRUE));
  const int code = om.OpenMeeting(path.c_str(), merge, priv);
  if (code < 0 || code > 7 || code == 1) std::abort();
  if (code != 0 && (bytesOf(om.GetMeeting(FALSE)) != pub || bytesOf(om.GetMeeting(TRUE)) != own)) std::abort();
  return 0;
}
