// picimport: imports a picture file as the notebook's import command does
// (its kind by extension, the picture read at the colour depth, cut into
// bands that become a picture annotation) and saves the annotation as it
// draws, at its natural size, as a PNG file.
//
//   picimport FILE OUT.png [--depth N] [--band-kb K]
//
// --depth sets the colour depth (default: the "ColorDepth" setting's rule),
// --band-kb the band size in KB (default: the "BandSize" setting). Exit 0
// when the picture was imported and saved, 1 when not (the import's
// message goes to standard error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "notebook/base/omisc.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cache.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/omservices.h"
#include "notebook/model/picfile.h"
#include "notebook/res/strings.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/user/user.h"

namespace {

int Usage() {
  std::cerr << "usage: picimport FILE OUT.png [--depth N] [--band-kb K]\n";
  return 2;
}

// The page and its window, as the import command's page window stands to
// the picture: one window, no other annotations.
class ToolServices : public COmServices {
 public:
  explicit ToolServices(HWND hwnd, WORD depth) : m_hwnd(hwnd), m_depth(depth) {}
  int PageIndex(CCPAGE*, BOOL) override { return -1; }
  HWND GetPageWindow(CCPAGE*) override { return m_hwnd; }
  HWND GetPublicPageWindow() override { return m_hwnd; }
  POINT GetScrollOrigin(CCPAGE*) override { return POINT{}; }
  void GetPageExtent(CCPAGE*, std::int16_t* r, std::int16_t* b) override { *r = *b = 0; }
  void SetPageExtent(CCPAGE*, std::int16_t, std::int16_t) override {}
  CCANNOTATION* GetFirstAnnotation(CCPAGE*) override { return nullptr; }
  CCANNOTATION* GetNextAnnotation(CCPAGE*) override { return nullptr; }
  void DrawPageRect(HWND, const RECT*, BOOL, HDC) override {}
  WORD GetColorDepth() override { return m_depth != 0 ? m_depth : PictureDefaultColorDepth(); }

 private:
  HWND m_hwnd;
  WORD m_depth;
};

const char* Text(UINT id) {
  for (const StringResource& r : MdStringTable())
    if (r.id == id) return r.text;
  return "%s";
}

bool ParseNumber(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int Import(const std::string& in, const std::string& out, WORD depth, DWORD cbBand) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "PicImportPage";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("PicImportPage", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) {
    std::cerr << "picimport: no window to draw for\n";
    return 1;
  }
  ToolServices services(hwnd, depth);
  OmSetServices(&services);
  CBlobCache cache;
  CBlobCache::SetDefault(&cache);
  CLRUList decoded(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
  CLRUList::SetDefault(&decoded);
  CCGRAPHICANNOTATION* raw = nullptr;
  const UINT message = ImportPictureFile(in.c_str(), cbBand != 0 ? cbBand : ImportBandSize(), &raw);
  std::unique_ptr<CCGRAPHICANNOTATION> annot(raw);
  int rc = 1;
  if (message != 0) {
    std::fprintf(stderr, Text(message), in.c_str());
    std::fputc('\n', stderr);
  } else {
    const SIZE size = annot->NaturalSize();
    CClientDC window(hwnd);
    CMemDC mem(window);
    CBitmap bitmap;
    if (mem.GetSafeHdc() != nullptr && bitmap.CreateCompatibleBitmap(window, size.cx, size.cy)) {
      bool drawn = false;
      {
        CSelectedObject selected(mem, bitmap);
        PatBlt(mem, 0, 0, size.cx, size.cy, WHITENESS);
        drawn = selected.IsSelected() && annot->Draw(mem, nullptr) == 0 && annot->GetStatusShown() == 0;
      }
      if (drawn && gdi::SaveBitmapPNG(bitmap, out.c_str())) {
        std::cerr << "picimport: " << size.cx << " x " << size.cy << " in " << annot->Bands().size() << " bands\n";
        rc = 0;
      } else {
        std::cerr << "picimport: cannot draw or save " << out << "\n";
      }
    }
  }
  annot.reset();
  CLRUList::SetDefault(nullptr);
  CBlobCache::SetDefault(nullptr);
  OmSetServices(nullptr);
  DestroyWindow(hwnd);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  long depth = 0, kb = 0;
  for (int i = 3; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) return Usage();
    if (opt == "--depth" && ParseNumber(argv[i + 1], 1, 32, &depth)) continue;
    if (opt == "--band-kb" && ParseNumber(argv[i + 1], 1, 1 << 20, &kb)) continue;
    return Usage();
  }
  OmInstallKitErrorHandler();
  return Import(argv[1], argv[2], static_cast<WORD>(depth), static_cast<DWORD>(kb) * 1024);
}
