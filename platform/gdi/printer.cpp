// Printer DCs: a raster page (Letter at 300 dots per inch) per sheet, with
// the document calls and their escapes. Each sheet becomes a PNG file in
// the folder that the printer's port names.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi_impl.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/surfacedc.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

namespace {

namespace fs = std::filesystem;

// The page size below follows from this: 8.5 x 300 = 2550 and 11 x 300 = 3300, so a change here
// needs both changed too.
constexpr int kDpi = 300;
constexpr int kPageWidth = 2550;   // 8.5 inches
constexpr int kPageHeight = 3300;  // 11 inches

// The state of one printer DC, moving from idle to started to in a page and back. A page can be
// open only within a started document.
struct Job {
  fs::path folder;        // where the sheets go
  std::string document;   // the files' stem
  bool started = false;   // StartDoc ran
  bool inPage = false;    // a sheet is being drawn
  bool implicit = false;  // ...that STARTDOC or NEWFRAME began, which StartPage may take over
  // Number of the latest sheet, used in its file name; the first is 1.
  int sheets = 0;
  // Files of the document in progress, kept so that Abandon can delete them.
  std::vector<fs::path> written;
  ABORTPROC abortProc = nullptr;
};

struct Printers {
  std::unordered_map<HDC, Job> jobs;
};

Printers& State() { return kernel::TaskState<Printers>(); }

// Null for a DC that isn't a printer's, which the document calls answer with SP_ERROR. The pointer
// stays good while other jobs come and go, but not once this one is erased.
Job* JobOf(HDC hdc) {
  auto& jobs = State().jobs;
  const auto it = jobs.find(hdc);
  return it == jobs.end() ? nullptr : &it->second;
}

// A printer's port from WIN.INI [devices] ("driver,port"); the platform's
// own printer when the name is not there.
std::optional<std::string> PortOf(LPCSTR device) {
  // No value means there is no such printer, while an empty string means a printer whose port
  // names no folder; CreatePrinterDC fails on the first and FolderOf uses PRINTS for the second.
  if (device == nullptr || *device == '\0') return std::nullopt;
  char value[128] = {};
  GetProfileString("devices", device, "", value, sizeof value);
  const std::string v = value;
  if (!v.empty()) {
    const std::size_t comma = v.find(',');
    // The text after the first comma is the port: "driver,C:\OUT" gives "C:\OUT".
    return comma == std::string::npos ? std::string() : v.substr(comma + 1);
  }
  if (kernel::SameNameNoCase(device, gdi::kPagePrinter)) return std::string();
  return std::nullopt;
}

// The folder of the port; the Windows folder's PRINTS for a port that
// names none.
std::optional<fs::path> FolderOf(const std::string& port) {
  std::error_code ec;
  if (!port.empty()) {
    // A port that isn't an existing directory falls through to PRINTS as well.
    if (const auto host = kernel::ResolvePath(port); host && fs::is_directory(*host, ec)) return fs::path(*host);
  }
  const fs::path prints = fs::path(kernel::WindowsFolder()) / "PRINTS";
  fs::create_directories(prints, ec);
  // The outcome is judged by whether the directory exists, not by the error of creating it.
  if (!fs::is_directory(prints, ec)) return std::nullopt;
  return prints;
}

// A document's name as a file stem: its plain name, other characters than
// letters, digits, '-' and '_' become '_'.
std::string StemOf(LPCSTR name) {
  // Reads at most 64 characters, so a long or unterminated name is cut there. A plain name "Q1
  // plan" becomes "Q1_plan".
  std::string stem = kernel::PlainFileName(name != nullptr ? std::string_view(name, strnlen(name, 64)) : "");
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return stem.empty() ? "document" : stem;
}

// One surface serves sheet after sheet, so the previous drawing has to be painted over.
void ClearPage(HDC hdc) {
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const RECT all{0, 0, kPageWidth, kPageHeight};
  FillRect(hdc, &all, white);
}

// Deletes the sheets written so far and returns the job to idle. The folder and the abort
// procedure survive, so the DC can start another document.
void Abandon(HDC hdc, Job& job) {
  std::error_code ec;
  for (const fs::path& p : job.written) fs::remove(p, ec);
  Job fresh;
  fresh.folder = job.folder;
  fresh.abortProc = job.abortProc;
  job = std::move(fresh);
  (void)hdc;
}

}  // namespace

namespace gdi {

HDC CreatePrinterDC(LPCSTR device, LPCSTR output) {
  const auto port = PortOf(device);
  if (!port) return nullptr;
  // An output name given by the caller takes precedence over the port from the profile.
  const auto folder = FolderOf(output != nullptr && *output != '\0' ? std::string(output) : *port);
  if (!folder) return nullptr;
  std::shared_ptr<Surface> page = MakeSurface(kPageWidth, kPageHeight, 24);
  if (!page) return nullptr;
  const HDC hdc = CreateSurfaceDC(std::move(page), POINT{0, 0}, RECT{0, 0, kPageWidth, kPageHeight}, DCKind::Printer);
  if (hdc == nullptr) return nullptr;
  // Registering the job is what makes the document calls accept this DC.
  State().jobs[hdc] = Job{*folder};
  ClearPage(hdc);
  return hdc;
}

void ForgetPrinterDC(HDC hdc) { State().jobs.erase(hdc); }

int PrinterCaps(int index) {
  switch (index) {
    case TECHNOLOGY: return DT_RASPRINTER;
    // Millimetres: 8.5 inches are 215.9 and 11 inches are 279.4, rounded.
    case HORZSIZE: return 216;
    case VERTSIZE: return 279;
    case HORZRES: return kPageWidth;
    case VERTRES: return kPageHeight;
    case LOGPIXELSX:
    case LOGPIXELSY: return kDpi;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case ASPECTX:
    case ASPECTY: return kDpi;
    case ASPECTXY: return 424;  // the diagonal of a square dot
    case CLIPCAPS: return 1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default: return 0;
  }
}

}  // namespace gdi

int StartDoc(HDC hdc, const DOCINFO* info) {
  Job* job = JobOf(hdc);
  // A second StartDoc is refused until EndDoc or an abort closes the first.
  if (job == nullptr || job->started) return SP_ERROR;
  job->document = StemOf(info != nullptr ? info->lpszDocName : nullptr);
  job->started = true;
  job->sheets = 0;
  job->written.clear();
  return 1;
}

int StartPage(HDC hdc) {
  Job* job = JobOf(hdc);
  // A page that the program opened itself can't be opened again, but an implicit one is taken
  // over: it is wiped and becomes an ordinary page.
  if (job == nullptr || !job->started || (job->inPage && !job->implicit)) return SP_ERROR;
  ClearPage(hdc);
  job->inPage = true;
  job->implicit = false;
  return 1;
}

int EndPage(HDC hdc) {
  Job* job = JobOf(hdc);
  if (job == nullptr || !job->started || !job->inPage) return SP_ERROR;
  // The page is closed and its number used up before saving, so a failed save doesn't leave the
  // page open. The first sheet of "report" is "report-1.png".
  job->inPage = job->implicit = false;
  ++job->sheets;
  const fs::path sheet = job->folder / (job->document + "-" + std::to_string(job->sheets) + ".png");
  if (!gdi::SavePNG(hdc, sheet.string().c_str())) return SP_OUTOFDISK;
  // Recorded before the abort procedure is asked, so that cancelling deletes this sheet too.
  job->written.push_back(sheet);
  // The program may cancel between sheets.
  if (job->abortProc != nullptr && !job->abortProc(hdc, 0)) {
    Abandon(hdc, *job);
    return SP_APPABORT;
  }
  return 1;
}

int EndDoc(HDC hdc) {
  Job* job = JobOf(hdc);
  if (job == nullptr || !job->started) return SP_ERROR;
  // Finishes a page left open. An error here, including a cancel by the abort procedure, is
  // answered as SP_ERROR.
  if (job->inPage && EndPage(hdc) < 0) return SP_ERROR;
  job->started = false;
  // The document is complete, so its files must not be deleted by a later abort.
  job->written.clear();
  return 1;
}

int AbortDoc(HDC hdc) {
  Job* job = JobOf(hdc);
  if (job == nullptr || !job->started) return SP_ERROR;
  Abandon(hdc, *job);
  return 1;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
  Job* job = JobOf(hdc);
  if (job == nullptr) return SP_ERROR;
  job->abortProc = proc;
  return 1;
}

namespace {
int BeginImplicitPage(HDC hdc) {
  Job* job = JobOf(hdc);
  if (job == nullptr) return SP_ERROR;
  ClearPage(hdc);
  job->inPage = job->implicit = true;
  return 1;
}
}  // namespace

int Escape(HDC hdc, int nEscape, int cbInput, LPCSTR lpInData, void* lpOutData) {
  switch (nEscape) {
    case STARTDOC: {
      DOCINFO info;
      // The input is a counted string that may lack a terminator; a negative count is treated as
      // zero.
      const std::string name = lpInData != nullptr ? std::string(lpInData, strnlen(lpInData, std::max(cbInput, 0))) : "";
      info.lpszDocName = name.c_str();
      const int r = StartDoc(hdc, &info);
      return r < 0 ? r : BeginImplicitPage(hdc);
    }
    case NEWFRAME: {
      const int r = EndPage(hdc);
      return r < 0 ? r : BeginImplicitPage(hdc);
    }
    case ENDDOC: {
      // The sheet NEWFRAME began, which nothing ended, is no sheet.
      if (Job* job = JobOf(hdc); job != nullptr && job->implicit) job->inPage = job->implicit = false;
      return EndDoc(hdc);
    }
    case ABORTDOC: return AbortDoc(hdc);
    case SETABORTPROC: return SetAbortProc(hdc, reinterpret_cast<ABORTPROC>(const_cast<char*>(lpInData)));
    case GETPHYSPAGESIZE:
      if (lpOutData == nullptr || JobOf(hdc) == nullptr) return 0;
      *static_cast<POINT*>(lpOutData) = POINT{kPageWidth, kPageHeight};
      return 1;
    case QUERYESCSUPPORT: {
      if (lpInData == nullptr || cbInput < static_cast<int>(sizeof(int))) return 0;
      int asked = 0;
      // Copied by bytes because the caller's buffer need not be aligned for an int.
      std::memcpy(&asked, lpInData, sizeof asked);
      return asked == STARTDOC || asked == NEWFRAME || asked == ENDDOC || asked == ABORTDOC ||
             asked == SETABORTPROC || asked == GETPHYSPAGESIZE || asked == QUERYESCSUPPORT;
    }
    default: return 0;
  }
}
