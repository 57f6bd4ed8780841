// The DOS and BIOS queries through which programs learned which network
// software a PC had: interrupt vectors, the NetBIOS interrupt (5Ch) with
// its control block, the multiplex interrupt (2Fh) and DOS function calls.
// This machine has none of that software, so the installed answers say
// "nothing installed"; a test installs its own answers to run the logic
// that reads them.
#pragma once

#include "platform/kernel/windef.h"

namespace kernel {

// The standard 64-byte NetBIOS control block; the buffer is a pointer of
// this machine.
struct NCB {
  BYTE ncb_command = 0;
  BYTE ncb_retcode = 0;
  BYTE ncb_lsn = 0;
  BYTE ncb_num = 0;
  BYTE* ncb_buffer = nullptr;
  WORD ncb_length = 0;
  char ncb_callname[16] = {};
  char ncb_name[16] = {};
  BYTE ncb_rto = 0;
  BYTE ncb_sto = 0;
  void* ncb_post = nullptr;
  BYTE ncb_lana_num = 0;
  BYTE ncb_cmd_cplt = 0;
  BYTE ncb_reserve[14] = {};
};

class DosQueries {
 public:
  virtual ~DosQueries() = default;
  // The vector of an interrupt as segment (high word) and offset (low word).
  virtual DWORD GetInterruptVector(BYTE interrupt);
  // Interrupt 5Ch with the block; answers the block's return code.
  virtual BYTE NetBios(NCB& ncb);
  // Interrupt 2Fh and DOS interrupt 21h: AX in, AX out.
  virtual WORD Multiplex(WORD ax);
  virtual WORD DosCall(WORD ax);
};

// The installed answers (for the whole process; the default ones when
// none is installed). Install returns the previous ones; nullptr puts the
// default back.
DosQueries& CurrentDosQueries();
DosQueries* InstallDosQueries(DosQueries* queries);

class ScopedDosQueries {
 public:
  explicit ScopedDosQueries(DosQueries& q) : previous_(InstallDosQueries(&q)) {}
  ScopedDosQueries(const ScopedDosQueries&) = delete;
  ScopedDosQueries& operator=(const ScopedDosQueries&) = delete;
  ~ScopedDosQueries() { InstallDosQueries(previous_); }

 private:
  DosQueries* previous_;
};

}  // namespace kernel
