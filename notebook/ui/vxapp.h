// The notebook program's application object: the start-up in its fixed
// order, the command line, the tool-set descriptors and tool records the
// frame hands to the tool library, and the take-down at exit.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/toolrec.h"

class CMemoryManager;

// The registered window messages, in the order they are registered.
enum NbRegisteredMessage {
  kPastePublicCurrent,
  kPastePublicNew,
  kPastePrivateCurrent,
  kPastePrivateNew,
  kShareNotebook,
  kPrintCaptureDone,
  kRegisteredCount
};
inline constexpr const char* kRegisteredNames[kRegisteredCount] = {
    "PASTE_PUBLIC_CURRENT", "PASTE_PUBLIC_NEW", "PASTE_PRIVATE_CURRENT",
    "PASTE_PRIVATE_NEW",    "MDDataShareNotebook", "PRINT_CAPTURE_END_DOC_DONE"};

inline constexpr int kAnnotationItems = 10;  // 460 bytes of items
inline constexpr int kDataItems = 6;         // 276 bytes of items

// The pointer image of one participant. This stand-in keeps the
// template's data (its bitmap, its two colour values and its hot spot).
class CPointerSprite {
 public:
  CPointerSprite() = default;
  CPointerSprite(const CPointerSprite&) = delete;
  CPointerSprite& operator=(const CPointerSprite&) = delete;
  ~CPointerSprite();
  void SetBitmap(HBITMAP h, COLORREF colour, COLORREF mask);
  void SetHotSpot(int x, int y) { m_hot = POINT{x, y}; }
  void SetWindow(HWND hwnd) { m_owner = hwnd; }
  HBITMAP Bitmap() const { return m_bitmap; }
  POINT HotSpot() const { return m_hot; }
  COLORREF Colour() const { return m_colour; }
  COLORREF Mask() const { return m_mask; }
  HWND Window() const { return m_owner; }

 private:
  HBITMAP m_bitmap = nullptr;
  COLORREF m_colour = 0;
  COLORREF m_mask = 0;
  POINT m_hot{0, 0};
  HWND m_owner = nullptr;
};

class CNotebookApp : public CWinApp {
 public:
  CNotebookApp(int argc, char** argv);
  ~CNotebookApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // The first idle time runs the script switch MDSMOKE.
  BOOL OnIdle(LONG lCount) override;
  // TRUE once the start-up finished and the message loop runs.
  BOOL Started() const { return m_started; }
  BOOL ParseCommandLine();

  short m_argc = 0;
  std::vector<std::string> m_argv;
  ZNTOOLSET m_annotationHeader{};
  std::array<BYTE, kAnnotationItems * ZN_TOOLSET_ITEM> m_annotationItems{};
  ZNTOOLSET m_dataHeader{};
  std::array<BYTE, kDataItems * ZN_TOOLSET_ITEM> m_dataItems{};
  TOOLRECORD m_tools[kToolCount];
  BOOL m_bListen = FALSE;
  BOOL m_bNoSplash = FALSE;
  BOOL m_bSmartboard = FALSE;
  const char* m_pszMeetingPath = nullptr;
  std::vector<std::unique_ptr<CPointerSprite>> m_sprites;
  CPointerSprite m_localSprite;
  UINT m_cfAnnotation = 0;

 private:
  std::unique_ptr<CMemoryManager> m_mm;
  bool m_ddeUp = false;
  BOOL m_started = FALSE;
  bool m_smokeDone = false;
  // The script switch MDPANESHOT: the pane's place told, the annotation
  // count of the last picture saved (-1 none).
  bool m_paneToldPlace = false;
  int m_paneShotCount = 0;
  void PaneShotStep();
};

// What the program keeps once, here the task's.
struct NbProgramState {
  HINSTANCE hInstance = nullptr;
  CNotebookApp* app = nullptr;
  UINT messages[kRegisteredCount] = {};
  BOOL recovering = FALSE;
  BOOL meetingLoaded = FALSE;
  WORD callScreening = 0;
  WORD mergeControl = 0;
  WORD noInplaceScroll = 0;
  DWORD bandBytes = 124 * 1024;
  WORD picturePacking = 1;
  WORD waitCount = 0;
  // CnfExit calls, and the help files told to quit at close.
  int cnfExits = 0;
  std::vector<std::string> helpQuits;
  // The help topics shown, oldest first (the help viewer is not built).
  std::vector<DWORD> helpTopics;
  // The recovered meeting's name from before the crash, when remembered.
  std::string recoveredName;
};
NbProgramState& NbProgram();
CNotebookApp* NbApp();

// The program's INI file and section of the window's settings.
inline constexpr char kMdIniFile[] = "MDDATA.INI";
inline constexpr char kMdUserSection[] = "MDDATA User Info";

// The callbacks of link subsystems 1 and 5.
void OnInterfaceLinkEvent(WORD nEvent, WORD w, std::uintptr_t dwParam);
void OnStatusLinkEvent(WORD nEvent, WORD w, std::uintptr_t dwParam);

// The switch for scripts: MDSMOKE=FILE.png saves the frame as that picture
// when the message loop first goes idle and closes it as File Exit does.
std::string NbSmokeFile();
// The switch for scripts that drive the public pane: MDPANESHOT=FILE.png
// tells where the pane is on the screen at the first idle time ("pane X Y
// W H" on standard output) and, at the first idle time with the mouse free
// after the public page's number of annotations changed, saves the pane's
// client area as that picture ("pane-shot N", N the number).
std::string NbPaneShotFile();
