// The File menu run as the user runs it: commands sent to the frame, the
// common dialogs answered by scripts, real meeting files in the test's
// folder and the object manager's own saving and opening.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/gmem.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/omfile.h"
#include "notebook/base/omisc.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/oannotat.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/chgpage.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/znewmtg.h"
#include "notebook/res/resources.h"
#include "notebook/ui/basedlg.h"
#include "notebook/ui/importdlg.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"
#include "tests/common/bytes.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/oletestserver.h"
#include "tests/common/pictures.h"
#include "tests/notebook/ui/nbtest.h"
#include "tests/notebook/ui/openobject.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSaveDialog[] = "FileSave";
constexpr char kImportDialog[] = "FileOpen";
LPCSTR OpenDialog() { return MAKEINTRESOURCE(kMdOpenDialog); }

CCRECTANNOTATION* Rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 255), 2, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

// Each page's annotations by their bounds.
using Shape = std::vector<std::vector<std::array<LONG, 4>>>;
Shape ShapeOf(CCMEETING* m) {
  Shape s;
  const RWDlistCollectables* pages = m != nullptr ? m->GetList() : nullptr;
  for (std::size_t i = 0; pages != nullptr && i < pages->entries(); ++i) {
    auto* p = static_cast<CCPAGE*>(pages->at(i));
    s.emplace_back();
    for (CCANNOTATION* a = p != nullptr ? p->GetFirstAnnotation() : nullptr; a != nullptr; a = p->GetNextAnnotation()) {
      const RECT* r = a->GetBounds();
      s.back().push_back({r->left, r->top, r->right, r->bottom});
    }
  }
  return s;
}

class FileCommands : public nbtest::Notebook {
 protected:
  std::string At(const std::string& name) const { return (dir.path() / name).string(); }
  static void Command(CMainFrame& f, UINT id) {
    static_cast<void>(SendMessage(f.m_hWnd, WM_COMMAND, id, 0));
    static_cast<void>(user::PumpMessages());
  }
  // The next dialog of the template gets the name and the button.
  static void Answer(LPCSTR tmpl, const std::string& name, int button = IDOK) {
    user::ScriptDialog(tmpl, [name, button](user::DialogDriver& d) {
      d.SetText(edt1, name);
      d.Press(button);
    });
  }
  static void Cancel(LPCSTR tmpl) {
    user::ScriptDialog(tmpl, [](user::DialogDriver& d) { d.Press(IDCANCEL); });
  }
  static int DialogsOf(const std::string& name) {
    int n = 0;
    for (const auto& r : user::DialogLog()) n += r.templateName == name ? 1 : 0;
    return n;
  }
  // A meeting-format file holding only its header.
  void MakeMeetingFile(const std::string& name, DWORD version) {
    RWFileManager* f = nullptr;
    ASSERT_EQ(OmCreateMeetingFile(At(name).c_str(), version, kOmKindMeeting, &f), 0);
    delete f;
  }
  void MakeTextFile(const std::string& name) { std::ofstream(dir.path() / name) << "not a meeting\n"; }
  mdtest::Bytes Bytes(const std::string& name) const { return mdtest::ReadFile(dir.path() / name); }
  const nbtest::Box* LastBox() const { return boxes.empty() ? nullptr : &boxes.back(); }
};

// ---------------------------------------------------------------- saving

TEST_F(FileCommands, SaveOfAnUntitledMeetingAsksANameAndWritesBothFilesThatOpenAgainEqual) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1);
    ASSERT_EQ(om.AddAnnotation(Rect(5, 5, 9, 9), TRUE), 1);
    Answer(kSaveDialog, At("X"));
    Command(f, 340);
    EXPECT_EQ(DialogsOf(kSaveDialog), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    ASSERT_TRUE(fs::exists(dir.path() / "X.MTG"));
    ASSERT_TRUE(fs::exists(dir.path() / "X.PRV")) << "the private notebook changed";
    EXPECT_EQ(f.RecentFiles()[0], At("X.MTG"));
    EXPECT_EQ(GetKey("FileSpec"), At("X.MTG"));
    EXPECT_FALSE(om.IsMeetingModified(FALSE, TRUE));
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
    const Shape pub = ShapeOf(om.GetMeeting(FALSE));
    const Shape prv = ShapeOf(om.GetMeeting(TRUE));

    Command(f, 336);  // New: nothing changed, nothing asked
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(ShapeOf(om.GetMeeting(FALSE)), pub);

    Answer(OpenDialog(), At("X.MTG"));
    Command(f, 337);
    EXPECT_EQ(ShapeOf(om.GetMeeting(FALSE)), pub);
    EXPECT_EQ(ShapeOf(om.GetMeeting(TRUE)), prv) << "the companion notebook opened with it";
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
    EXPECT_EQ(f.RecentFiles()[0], At("X.MTG"));
    EXPECT_EQ(f.RecentFiles()[1], "") << "one entry per file";
  });
}

TEST_F(FileCommands, SavingOverTheOwnFileAsksNothingAndOverAnotherMeetingAsksAgainOnCancel) {
  MakeMeetingFile("OTHER.MTG", kOmFileVersion);
  const mdtest::Bytes other = Bytes("OTHER.MTG");
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("OWN.MTG"));
    Command(f, 341);
    ASSERT_TRUE(fs::exists(dir.path() / "OWN.MTG"));
    EXPECT_FALSE(fs::exists(dir.path() / "OWN.PRV")) << "an untitled, unchanged notebook is not written";
    ASSERT_EQ(om.AddAnnotation(Rect(3, 3, 8, 8), FALSE), 1);
    Command(f, 340);
    EXPECT_EQ(DialogsOf(kSaveDialog), 1) << "Save of a titled meeting asks no name";
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(om.IsMeetingModified(FALSE, TRUE));

    answers = {{"already exists", IDCANCEL}};
    Answer(kSaveDialog, At("OTHER.MTG"));
    Cancel(kSaveDialog);
    Command(f, 341);
    EXPECT_EQ(CountBoxes("OTHER.MTG\nFile already exists."), 1);
    EXPECT_EQ(DialogsOf(kSaveDialog), 3) << "Cancel asks for another name";
    EXPECT_EQ(Bytes("OTHER.MTG"), other);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

// What the Save As target holds, and what the user is asked.
struct Target {
  const char* what;
  const char* asked;
  int answer;
  bool replaced;  // else the dialog asks again and the file stays
};

class SaveAsTargets : public FileCommands, public ::testing::WithParamInterface<Target> {};

TEST_P(SaveAsTargets, AskAndKeepOrReplaceTheFile) {
  const Target t = GetParam();
  const std::string what = t.what;
  if (what == "read-only") {
    MakeMeetingFile("T.MTG", kOmFileVersion);
    // The owner-write bit decides, also for a program run as root.
    ASSERT_EQ(::chmod(At("T.MTG").c_str(), 0444), 0);
  } else if (what == "text") {
    MakeTextFile("T.MTG");
  } else if (what == "older") {
    MakeMeetingFile("T.MTG", kOmFileVersionOld);
  } else {
    MakeMeetingFile("T.MTG", kOmFileVersion + 1);
  }
  const mdtest::Bytes before = Bytes("T.MTG");
  answers = {{t.asked, t.answer}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("T.MTG"));
    Cancel(kSaveDialog);
    Command(f, 341);
    EXPECT_EQ(CountBoxes(t.asked), 1) << what;
    ASSERT_NE(LastBox(), nullptr);
    EXPECT_EQ(LastBox()->type & MB_TYPEMASK, what == "read-only" ? MB_OK : MB_OKCANCEL);
    EXPECT_EQ(DialogsOf(kSaveDialog), t.replaced ? 1 : 2);
    if (t.replaced)
      EXPECT_EQ(OmCheckMeetingFile(At("T.MTG").c_str(), kOmFileVersion, kOmKindMeeting, nullptr), 0);
    else
      EXPECT_EQ(Bytes("T.MTG"), before);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
  static_cast<void>(::chmod(At("T.MTG").c_str(), 0644));
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveAsTargets,
                         ::testing::Values(Target{"read-only", "is read-only", IDOK, false},
                                           Target{"text", "non-meeting file format", IDOK, true},
                                           Target{"older", "earlier version", IDOK, true},
                                           Target{"older", "earlier version", IDCANCEL, false},
                                           Target{"newer", "newer version", IDCANCEL, false}));

TEST_F(FileCommands, SaveOfAReadOnlyOwnFileShows900AndEnds) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("RO.MTG"));
    Command(f, 341);
    const mdtest::Bytes saved = Bytes("RO.MTG");
    ASSERT_EQ(::chmod(At("RO.MTG").c_str(), 0444), 0);
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(3, 3, 8, 8), FALSE), 1);
    Command(f, 340);
    EXPECT_EQ(CountBoxes("is read-only"), 1);
    EXPECT_EQ(DialogsOf(kSaveDialog), 1) << "Save ends, asking no other name";
    EXPECT_EQ(Bytes("RO.MTG"), saved);
    EXPECT_TRUE(f.ObjectManager()->IsMeetingModified(FALSE, TRUE));
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
  static_cast<void>(::chmod(At("RO.MTG").c_str(), 0644));
}

TEST_F(FileCommands, PrivateFileNamesAreRefusedNamingTheMeetingFile) {
  MakeMeetingFile("a.prv", kOmFileVersion);
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(OpenDialog(), At("a.prv"));
    Command(f, 337);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("To open a.prv, please try the public meeting file named a.MTG."), std::string::npos)
        << boxes[0].text;
    EXPECT_TRUE(f.ObjectManager()->IsUntitled(FALSE));

    Answer(kSaveDialog, At("b.PRV"));
    Command(f, 341);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("To save b.PRV, please try the public meeting file named b.MTG."), std::string::npos)
        << boxes[1].text;
    EXPECT_FALSE(fs::exists(dir.path() / "b.PRV"));
    EXPECT_FALSE(fs::exists(dir.path() / "b.MTG"));
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

// A meeting named by a path too long for the dialog's name field: OK
// never saves under a name cut short. The dialog offers the meeting's own
// file name (in the current folder) when that fits, else no name.
TEST_F(FileCommands, SaveAsOfAMeetingWhosePathDoesNotFitOffersNoCutName) {
  const fs::path deep = dir.path() / std::string(150, 'f');
  fs::create_directories(deep);
  const std::string title = std::string(120, 't') + ".MTG";
  const std::string tooLong = std::string(300, 'u') + ".MTG";  // no file can have it
  for (const std::string& name : {title, tooLong}) {
    const std::string path = (deep / name).string();
    ASSERT_GT(path.size(), 259u);
    ASSERT_LT(path.find_last_of('/'), 259u) << "the cut falls in the file's name";
    Started([&](CNotebookApp&, CMainFrame& f) {
      ASSERT_EQ(kernel::DosChdir(dir.path().string()), 0);
      ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
      f.ObjectManager()->SetMeetingFileName(FALSE, path.c_str());
      std::string shown;
      user::ScriptDialog(kSaveDialog, [&](user::DialogDriver& d) {
        shown = d.Text(edt1);
        d.Press(IDOK);
      });
      Command(f, 341);
      if (name == title) {
        EXPECT_EQ(shown, title);
        EXPECT_TRUE(fs::exists(dir.path() / title)) << "saved under its whole name";
      } else {
        EXPECT_EQ(shown.find('u'), std::string::npos) << shown;
      }
      EXPECT_TRUE(fs::is_empty(deep)) << "nothing is saved under a cut name";
    });
  }
}

// ---------------------------------------------------------------- the companion notebook

TEST_F(FileCommands, SaveUnderTheOwnNameKeepsACompanionThatFailedToOpen) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("A"));
    Command(f, 341);
  });
  // Someone's notebook that does not open (a header without a meeting).
  MakeMeetingFile("A.PRV", kOmFileVersion);
  const mdtest::Bytes notebook = Bytes("A.PRV");
  boxes.clear();
  Started([&](CNotebookApp&, CMainFrame& f) {
    Answer(OpenDialog(), At("A.MTG"));
    Command(f, 337);
    EXPECT_EQ(CountBoxes("A.PRV"), 1) << "the notebook's failure is shown";
    EXPECT_FALSE(f.ObjectManager()->IsUntitled(FALSE));
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(3, 3, 8, 8), FALSE), 1);
    Command(f, 340);
    EXPECT_EQ(Bytes("A.PRV"), notebook);
  });
}

// Notes written into the private notebook after its file failed to open
// are not saved over that file unasked: Cancel keeps it and saves nothing.
TEST_F(FileCommands, SaveOfNewPrivateNotesAsksBeforeReplacingACompanionThatFailedToOpen) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("C"));
    Command(f, 341);
  });
  MakeMeetingFile("C.PRV", kOmFileVersion);
  const mdtest::Bytes notebook = Bytes("C.PRV");
  const mdtest::Bytes meeting = Bytes("C.MTG");
  boxes.clear();
  answers = {{"already exists", IDCANCEL}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    Answer(OpenDialog(), At("C.MTG"));
    Command(f, 337);
    ASSERT_EQ(CountBoxes("C.PRV"), 1) << "the notebook's failure is shown";
    ASSERT_TRUE(om.IsUntitled(TRUE));
    if (om.CurrentPage(TRUE) == nullptr) ASSERT_NE(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 0);
    ASSERT_EQ(om.AddAnnotation(Rect(3, 3, 8, 8), TRUE), 1);
    ASSERT_EQ(om.AddAnnotation(Rect(5, 5, 9, 9), FALSE), 1);
    Command(f, 340);
    EXPECT_EQ(CountBoxes("C.PRV\nFile already exists."), 1);
    EXPECT_EQ(Bytes("C.PRV"), notebook);
    EXPECT_EQ(Bytes("C.MTG"), meeting) << "Cancel saves neither file";
    EXPECT_TRUE(om.IsMeetingModified(TRUE, TRUE));
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

TEST_F(FileCommands, SaveAsOverAnOldCompanionAsksAndDeletesIt) {
  MakeMeetingFile("B.PRV", kOmFileVersion);
  answers = {{"already exists", IDOK}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("B"));
    Command(f, 341);
    EXPECT_EQ(CountBoxes("B.PRV\nFile already exists."), 1);
    EXPECT_TRUE(fs::exists(dir.path() / "B.MTG"));
    EXPECT_FALSE(fs::exists(dir.path() / "B.PRV")) << "the untitled, unchanged notebook has no file";
  });
}

// ---------------------------------------------------------------- opening

TEST_F(FileCommands, OpeningANonMeetingFileShows735AndChangesNothing) {
  MakeTextFile("notes.txt");
  Started([&](CNotebookApp&, CMainFrame& f) {
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    const Shape before = ShapeOf(f.ObjectManager()->GetMeeting(FALSE));
    Answer(OpenDialog(), At("notes.txt"));
    Command(f, 337);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "notes.txt is not a meeting file. Use File Import.");
    EXPECT_EQ(ShapeOf(f.ObjectManager()->GetMeeting(FALSE)), before);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

TEST_F(FileCommands, OpenEndedWithMergeMergesThePages) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    ASSERT_EQ(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 1);
    ASSERT_EQ(om.AddAnnotation(Rect(7, 7, 20, 20), FALSE), 1);
    Answer(kSaveDialog, At("M"));
    Command(f, 341);
  });
  answers = {{"save changes", IDNO}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(50, 50, 60, 60), FALSE), 1);
    Answer(OpenDialog(), At("M.MTG"), kMdMergeButton);
    Command(f, 337);
    const Shape merged = ShapeOf(om.GetMeeting(FALSE));
    ASSERT_EQ(merged.size(), 3u) << "the file's two pages beside the meeting's";
    int rects = 0;
    for (const auto& page : merged) rects += static_cast<int>(page.size());
    EXPECT_EQ(rects, 3);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));

    // Merge with a name the dialog refuses, then OK: a plain open.
    user::ScriptDialog(OpenDialog(), [this](user::DialogDriver& d) {
      d.SetText(edt1, At("GONE.MTG"));
      d.Press(kMdMergeButton);
      d.Pump();
      d.SetText(edt1, At("M.MTG"));
      d.Press(IDOK);
    });
    Command(f, 337);
    EXPECT_EQ(CountBoxes("File not found"), 1);
    EXPECT_EQ(ShapeOf(om.GetMeeting(FALSE)).size(), 2u) << "OK replaces";
  });
}

// The frame is disabled while a file is opened or saved, and a failure
// enables it again and shows the file's error. A failed save leaves the
// next dialog's folder where it was.
TEST_F(FileCommands, TheFrameIsDisabledWhileAFileIsReadOrWrittenAndEnabledOnFailure) {
  MakeMeetingFile("D.MTG", kOmFileVersion);
  fs::create_directories(dir.path() / "failed");
  SetKey("FileSpec", At("D.MTG"));
  answers = {{"save changes", IDNO}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    std::vector<bool> enabled;
    NbMeetingFileEntries& files = NbMeetingFiles();
    files.save = [&](const char*, BOOL) {
      enabled.push_back(IsWindowEnabled(f.m_hWnd) != FALSE);
      return kOmFileDiskFull;
    };
    files.open = [&](const char*, BOOL, BOOL) {
      enabled.push_back(IsWindowEnabled(f.m_hWnd) != FALSE);
      return kOmFileCorrupt;
    };
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("failed/S"));
    Command(f, 341);
    EXPECT_EQ(GetKey("FileSpec"), At("D.MTG"));
    Answer(OpenDialog(), At("D.MTG"));
    Command(f, 337);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false}));
    EXPECT_EQ(CountBoxes("Insufficient disk space to save."), 1);
    EXPECT_EQ(CountBoxes("D.MTG.  File format appears to be corrupted."), 1);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
    EXPECT_EQ(f.RecentFiles()[0], "") << "neither file is remembered";
  });
}

TEST_F(FileCommands, RecentFilesFollowOpensAndSaves) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    for (const char* name : {"R1", "R2"}) {
      ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
      Answer(kSaveDialog, At(name));
      Command(f, 341);
    }
    EXPECT_EQ(f.RecentFiles()[0], At("R2.MTG"));
    EXPECT_EQ(f.RecentFiles()[1], At("R1.MTG"));
    Command(f, 345);  // the second entry, without a dialog
    EXPECT_EQ(f.ObjectManager()->GetFileName(FALSE), RWCString(At("R1.MTG").c_str()));
    EXPECT_EQ(f.RecentFiles()[0], At("R1.MTG"));
    EXPECT_EQ(f.RecentFiles()[1], At("R2.MTG"));
  });
}

TEST_F(FileCommands, OpenStartsFromTheWholeFileSpecAndItsFolder) {
  const fs::path deep = dir.path() / std::string(40, 'd') / "sub folder";
  fs::create_directories(deep);
  const std::string spec = (deep / "LAST.MTG").string();
  SetKey("FileSpec", spec);
  Started([&](CNotebookApp&, CMainFrame& f) {
    std::string shown;
    RECT dialog{}, frame{};
    user::ScriptDialog(OpenDialog(), [&](user::DialogDriver& d) {
      shown = d.Text(edt1);
      static_cast<void>(GetWindowRect(d.Dialog(), &dialog));
      d.Press(IDCANCEL);
    });
    Command(f, 337);
    EXPECT_EQ(shown, "LAST.MTG");
    EXPECT_EQ(fs::path(kernel::CurrentHostFolder()), deep) << "the folder became the current one";
    ASSERT_TRUE(GetWindowRect(f.m_hWnd, &frame));
    EXPECT_NEAR((dialog.left + dialog.right) / 2, (frame.left + frame.right) / 2, 1) << "centred over the frame";
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (frame.top + frame.bottom) / 2, 1);
  });
}

// ---------------------------------------------------------------- help

TEST_F(FileCommands, HelpModeShowsEachCommandsTopicAndTheDialogsShowTheirOwn) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    std::vector<DWORD>& topics = NbProgram().helpTopics;
    f.SetHelpMode(TRUE);
    const std::vector<std::pair<UINT, DWORD>> commands = {{336, 25105}, {337, 25110}, {334, 25115}, {340, 25120},
                                                          {341, 25125}, {338, 25130}, {339, 25135}, {344, 25150}};
    for (const auto& [command, topic] : commands) {
      topics.clear();
      Command(f, command);
      EXPECT_EQ(topics, std::vector<DWORD>{topic}) << command;
    }
    EXPECT_TRUE(user::DialogLog().empty()) << "no dialog and no box in help mode";
    EXPECT_TRUE(boxes.empty());
    f.SetHelpMode(FALSE);

    // The Help button of each file dialog, and the context F1 shows meanwhile.
    const std::vector<std::tuple<UINT, LPCSTR, DWORD>> dialogs = {
        {337, OpenDialog(), 26110}, {334, kImportDialog, 26120}, {341, kSaveDialog, 26115}};
    for (const auto& [command, tmpl, topic] : dialogs) {
      topics.clear();
      UINT context = 0;
      user::ScriptDialog(tmpl, [&context](user::DialogDriver& d) {
        context = NbHelpContext();
        d.Press(psh15);
        d.Press(IDCANCEL);
      });
      Command(f, command);
      EXPECT_EQ(topics, std::vector<DWORD>{topic}) << command;
      EXPECT_EQ(context, topic) << command;
      EXPECT_EQ(NbHelpContext(), 0u) << "the context before the dialog is back";
    }
  });
}

// ---------------------------------------------------------------- the save question

TEST_F(FileCommands, QuerySaveChangesAnswersYesUnaskedAndCancelWhenTheSaveFails) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    EXPECT_EQ(f.QuerySaveChanges(801, MB_YESNOCANCEL, 3), IDYES);
    EXPECT_TRUE(boxes.empty()) << "nothing changed";
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("Q"));
    Command(f, 341);
    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(3, 3, 8, 8), FALSE), 1);
    NbMeetingFiles().save = [](const char*, BOOL) { return kOmFileCannotSave; };
    answers = {{"save changes", IDYES}};
    EXPECT_EQ(f.QuerySaveChanges(801, MB_YESNOCANCEL, 3), IDCANCEL);
    EXPECT_EQ(CountBoxes("Do you want to save changes to meeting file " + At("Q.MTG") + "?"), 1);
    EXPECT_EQ(CountBoxes("Cannot save file"), 1);
    answers = {{"save changes", IDNO}};
    EXPECT_EQ(f.QuerySaveChanges(801, MB_YESNOCANCEL, 3), IDNO);
  });
}

// An OLE object open in its server when the save question is answered Yes
// is brought up to date from the server and its editing ended before the
// meeting is written.
TEST_F(FileCommands, TheSaveQuestionUpdatesAnOpenOleObjectAndEndsItsEditingFirst) {
  Started([this](CNotebookApp&, CMainFrame& f) {
    mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
    const std::unique_ptr<CCOLEANNOTATION> a = nbtest::OpenObjectInTestServer(f, server);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetStateFlags() & kAnnOleOpen, 0);

    ASSERT_EQ(f.ObjectManager()->AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    bool openAtSave = true;
    NbMeetingFiles().save = [&](const char*, BOOL) {
      openAtSave = (a->GetStateFlags() & kAnnOleOpen) != 0;
      return 0;
    };
    answers = {{"save changes", IDYES}};
    Answer(kSaveDialog, At("OLE"));
    EXPECT_EQ(f.QuerySaveChanges(801, MB_YESNOCANCEL, 3), IDYES);
    EXPECT_EQ(server.Line(), std::optional<std::string>("update"));
    EXPECT_FALSE(openAtSave) << "its editing ended before the write";
    EXPECT_EQ(CountBoxes("Cannot save an OLE annotation"), 0);
  });
}

// A file may not grow past a size (as on a full disk): the save fails
// visibly and the file saved before is left as it was.
TEST_F(FileCommands, ASaveThatHitsAFileSizeLimitReportsItAndKeepsThePreviousFile) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(1, 2, 30, 40), FALSE), 1);
    Answer(kSaveDialog, At("L"));
    Command(f, 341);
    const mdtest::Bytes before = Bytes("L.MTG");
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(om.AddAnnotation(Rect(i % 500, i / 500, i % 500 + 3, 30), FALSE), 1);
    {
      const mdtest::FileSizeLimit full(before.size() + 4096);
      Command(f, 340);
    }
    EXPECT_EQ(CountBoxes("Insufficient disk space to save.") + CountBoxes("Cannot save file"), 1);
    EXPECT_EQ(Bytes("L.MTG"), before);
    EXPECT_TRUE(om.IsMeetingModified(FALSE, TRUE));
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

// ---------------------------------------------------------------- print

TEST_F(FileCommands, PrintOfBlankPagesAsksAndCancelPrintsNothing) {
  Started([&](CNotebookApp&, CMainFrame& f) {
    answers = {{"Pages are blank", IDCANCEL}};
    Command(f, 338);
    EXPECT_EQ(CountBoxes("Pages are blank.  Do you want to print anyway?"), 1);
    EXPECT_EQ(f.counters.printJobs, 0);
    answers = {{"Pages are blank", IDOK}};
    Command(f, 338);
    EXPECT_EQ(f.counters.printJobs, 1);
    // A second, empty public page after the current one, and a private
    // annotation: not blank, nothing asked, the current page kept.
    CObjectManager& om = *f.ObjectManager();
    CCPAGE* current = om.CurrentPage(FALSE);
    ASSERT_EQ(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 1);
    static_cast<void>(user::PumpMessages());
    ASSERT_TRUE(om.GoToPage(current, 2, FALSE));
    ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1);
    ASSERT_EQ(om.AddAnnotation(Rect(1, 1, 5, 5), TRUE), 1);
    Command(f, 338);
    EXPECT_EQ(CountBoxes("Pages are blank"), 2);
    EXPECT_EQ(f.counters.printJobs, 2);
    EXPECT_EQ(om.CurrentPage(FALSE), current);
  });
}

// ---------------------------------------------------------------- import

class Import : public FileCommands {
 protected:
  void SetUp() override {
    if (!mdtest::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  // A picture of w by h made by ImageMagick.
  void Make(const std::string& name, int w, int h) {
    ASSERT_TRUE(mdtest::RunTool("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                " plasma:fractal -seed 7 '" + At(name) + "'"));
  }
  // Imports through the dialogs: the file's name, then OK in Import Using
  // with the kind of its extension, or the kind given.
  void ImportNamed(CMainFrame& f, const std::string& name, int kind = -1) {
    Answer(kImportDialog, At(name));
    user::ScriptDialog(MAKEINTRESOURCE(kImportUsingTemplate), [kind](user::DialogDriver& d) {
      if (kind >= 0) d.Select(kIdImportList, kind);
      d.Press(IDOK);
    });
    Command(f, 334);
  }
};

TEST_F(Import, PicturesOfEveryKindLandOnTheEmptyPageThenOnNewPagesAfterIt) {
  const std::vector<std::pair<std::string, SIZE>> files = {
      {"p.bmp", {40, 30}}, {"p.pcx", {33, 21}}, {"p.tif", {17, 50}}, {"p.gif", {64, 8}}, {"p.tga", {25, 25}}};
  for (const auto& [name, size] : files) Make(name, size.cx, size.cy);
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.PageCount(FALSE), 1);
    // Where each picture lands: the empty first page, then new pages after
    // the current one, which goes back to the second page before the
    // fourth picture (so "after" is not the end of the list).
    const int landsAt[] = {0, 1, 2, 2, 3};
    int count = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [name, size] = files[i];
      if (i == 3) ASSERT_NE(om.GoToPageByIndex(1, 2, FALSE), nullptr);
      ImportNamed(f, name);
      EXPECT_TRUE(boxes.empty()) << name << ": " << boxes.front().text;
      count = i == 0 ? 1 : count + 1;
      EXPECT_EQ(om.PageCount(FALSE), count) << name;
      EXPECT_EQ(om.CurrentPageIndex(FALSE), landsAt[i]) << name;
      CCPAGE* page = om.CurrentPage(FALSE);
      ASSERT_NE(page, nullptr);
      ASSERT_EQ(page->GetCount(), 1) << name;
      auto* pic = dynamic_cast<CCGRAPHICANNOTATION*>(page->GetFirstAnnotation());
      ASSERT_NE(pic, nullptr) << name;
      EXPECT_EQ(pic->NaturalSize().cx, size.cx) << name;
      EXPECT_EQ(pic->NaturalSize().cy, size.cy) << name;
    }
    EXPECT_TRUE(om.IsMeetingModified(FALSE, FALSE));
    EXPECT_EQ(om.PageCount(FALSE), 5);
    EXPECT_TRUE(IsWindowEnabled(f.m_hWnd));
  });
}

TEST_F(Import, FailuresShowTheirMessagesAndAddNothing) {
  MakeMeetingFile("meet.mtg", kOmFileVersion);
  std::ofstream(dir.path() / "empty.bmp").close();
  std::ofstream(dir.path() / "note.txt") << "words\n";
  Make("ok.bmp", 20, 20);
  // A bitmap whose header reads but claims a width past what is taken.
  mdtest::Bytes odd = mdtest::ReadFile(dir.path() / "ok.bmp");
  mdtest::SetLe32(odd, 18, 40000);
  mdtest::WriteFile(dir.path() / "odd.bmp", odd);
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    Answer(kImportDialog, At("meet.mtg"));
    Command(f, 334);
    ImportNamed(f, "empty.bmp");
    ImportNamed(f, "odd.bmp");
    ImportNamed(f, "ok.bmp", 0);  // as a print capture, which is not built yet
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "meet.mtg is a meeting file. Use File Open.");
    EXPECT_EQ(boxes[1].text, "Cannot import. Cannot read the file empty.bmp.");
    EXPECT_EQ(boxes[2].text, "Cannot import. The file odd.bmp is an unsupported format.");
    EXPECT_EQ(boxes[3].text, "Cannot import. Cannot read the file ok.bmp.");
    EXPECT_EQ(DialogsOf("#1018"), 3) << "no kind is asked for a meeting file";
    boxes.clear();
    f.ImportFile(At("note.txt").c_str(), 7);
    f.ImportFile(At("ok.bmp").c_str(), 9);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Cannot import. Cannot read the file note.txt.") << "text notes are not built yet";
    EXPECT_EQ(boxes[1].text, "The Import function does not recognize ok.bmp extension.");
    boxes.clear();
    {
      // The global memory the picture would need is refused.
      const std::uint64_t limit = kernel::GlobalMemoryLimit();
      kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 100);
      ImportNamed(f, "ok.bmp");
      kernel::SetGlobalMemoryLimit(limit);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Insufficient memory to import the file ok.bmp."), std::string::npos) << boxes[0].text;
    EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 0);
    EXPECT_EQ(om.PageCount(FALSE), 1);
  });
}

// A colleague's page change that waited for its turn runs while the import
// adds the page for the picture, and makes another page current: the
// picture still goes onto the page added for it.
TEST_F(Import, APictureGoesOntoThePageAddedForItWhenAnotherBecameCurrentMeanwhile) {
  Make("ok.bmp", 20, 20);
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    CCPAGE* first = om.CurrentPage(FALSE);
    ASSERT_EQ(om.AddAnnotation(Rect(1, 1, 5, 5), FALSE), 1);
    auto* turn = new CCCHANGEPAGEMESSAGE(&om, first);
    turn->SetPhase(0);  // as received
    ASSERT_TRUE(om.DeferMessage(turn));
    ImportNamed(f, "ok.bmp");
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    ASSERT_EQ(om.PageCount(FALSE), 2);
    const RWDlistCollectables* pages = om.GetMeeting(FALSE)->GetList();
    auto* added = static_cast<CCPAGE*>(pages->at(1));
    EXPECT_EQ(first->GetCount(), 1) << "the picture went onto the page that became current";
    ASSERT_EQ(added->GetCount(), 1) << "the page added for the picture stays empty";
    EXPECT_NE(dynamic_cast<CCGRAPHICANNOTATION*>(added->GetAt(0)), nullptr);
  });
}

// A new meeting that waited for its turn runs while the import adds the
// page for the picture, and takes that page with the old meeting: the
// import tells that it could not place the picture, frees nothing twice,
// and leaves the new meeting as it is.
TEST_F(Import, APageThatGoesWithTheMeetingWhileItIsAddedTakesNothingAndIsNotFreedAgain) {
  Make("ok.bmp", 20, 20);
  Started([&](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    ASSERT_EQ(om.AddAnnotation(Rect(1, 1, 5, 5), FALSE), 1);
    answers.emplace_back("Do you want to save changes", IDNO);
    auto* fresh = new CCNEWMEETINGMESSAGE(&om);
    fresh->SetPhase(1);  // its save question answered, waiting to run
    ASSERT_TRUE(om.DeferMessage(fresh));
    ImportNamed(f, "ok.bmp");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("Insufficient memory to import the file ok.bmp."), std::string::npos) << boxes[1].text;
    ASSERT_EQ(om.PageCount(FALSE), 1);
    EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 0);
  });
}

// Line 1 of a status window among the top-level windows.
BOOL StatusLine(HWND w, LPARAM lParam) {
  char buf[128] = {};
  if (GetDlgItem(w, ZNSB_LINEID + 1) != nullptr && GetDlgItemText(w, ZNSB_LINEID + 1, buf, sizeof buf) > 0)
    *reinterpret_cast<std::string*>(lParam) = buf;
  return TRUE;
}

// The status window names the file; its '&' is doubled so that the line
// shows it once.
TEST_F(Import, AnAmpersandInTheNameShowsOnceInTheStatusWindow) {
  std::ofstream(dir.path() / "a&b.bmp") << "not a picture";
  std::string line;
  Started([&](CNotebookApp&, CMainFrame& f) {
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      boxes.push_back(nbtest::Box{std::string(text), 0});
      static_cast<void>(EnumWindows(&StatusLine, reinterpret_cast<LPARAM>(&line)));
      return IDOK;
    });
    ImportNamed(f, "a&b.bmp");
  });
  EXPECT_EQ(line, "Importing a&&b.bmp.");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot import. Cannot read the file a&b.bmp.") << "a message box shows the name as it is";
}

}  // namespace
