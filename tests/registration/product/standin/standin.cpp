// A stand-in for the registration wizard ENROLL: INITIATEENROLL records
// what it is given (the four blocks, then the texts behind their pointers,
// each ended by a zero, then the mode) in the file MD_STANDIN_RECORD names and answers
// MD_STANDIN_RESULT. Built without its entry (MD_STANDIN_NO_ENTRY) and as a
// decoy that answers 77 (MD_STANDIN_DECOY).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/kernel/module.h"
#include "platform/pc/pc.h"
#include "registration/wizard/enroll.h"

using namespace enroll;

namespace {

// The text behind a far pointer, "<null>" for 0 and "<bad>" when it does
// not reach a terminator.
[[maybe_unused]] std::string Text(DWORD far) {
  if (!far) return "<null>";
  std::string t;
  for (DWORD off = LOWORD(far); off <= 0xFFFF; ++off) {
    const BYTE* b = pc::SelectorPointer(HIWORD(far), off, 1);
    if (!b) return "<bad>";
    if (*b == 0) return t;
    t += static_cast<char>(*b);
  }
  return "<bad>";
}

template <class T>
void Put(std::string& out, const T& block) {
  out.append(reinterpret_cast<const char*>(&block), sizeof block);
}

[[maybe_unused]] SHORT INITIATEENROLL(EnrollAppBlock* app, EnrollProductEntry* product, WORD mode) {
#ifdef MD_STANDIN_DECOY
  (void)app, (void)product, (void)mode;
  return 77;
#else
  std::string out;
  Put(out, *app);
  Put(out, *product);
  const BYTE* info = pc::FarPointer(product->info, sizeof(EnrollProductInfo));
  out.append(info ? std::string(reinterpret_cast<const char*>(info), sizeof(EnrollProductInfo))
                  : std::string(sizeof(EnrollProductInfo), '?'));
  const BYTE* comm = pc::FarPointer(app->commBlock, sizeof(EnrollCommBlock));
  EnrollCommBlock c{};
  if (comm) std::memcpy(&c, comm, sizeof c);
  Put(out, c);
  for (DWORD p : {app->mediaPath, c.initText, c.serviceNumber, c.login1, c.login2, c.shortText, c.abortText}) {
    out += Text(p);
    out += '\0';
  }
  out += std::to_string(mode);
  if (const char* file = std::getenv("MD_STANDIN_RECORD")) {
    if (FILE* f = std::fopen(file, "wb")) {
      const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
      if (std::fclose(f) != 0 || !ok) return -99;
    }
  }
  const char* result = std::getenv("MD_STANDIN_RESULT");
  return static_cast<SHORT>(result ? std::atoi(result) : 1);
#endif
}

int WEP(int) { return 1; }

const kernel::LibraryExport kEntries[] = {
    {1, "WEP", kernel::ExportProc(&WEP)},
#ifndef MD_STANDIN_NO_ENTRY
    {2, "INITIATEENROLL", kernel::ExportProc(&INITIATEENROLL)},
#endif
};

const kernel::LibraryExports kExports = {"ENROLL", kEntries, std::size(kEntries), nullptr};

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kExports; }
