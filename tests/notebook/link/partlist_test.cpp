// The participant list over the address book and a real sorted combo box.
#include "notebook/link/partlist.h"

#include "platform/chanmux/modemblock.h"
#include "platform/user/controls.h"
#include "tests/notebook/link/abtest.h"

namespace {

using namespace abtest;

// A combo box that refuses new lines, as a full one does.
WNDPROC& ComboProc() {
  // Holds the combo box's own window procedure, set by the test that swaps in RefusingCombo; a
  // window procedure has no argument to carry it in.
  static WNDPROC proc = nullptr;
  return proc;
}
LRESULT RefusingCombo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Adding a line is the one thing refused. Reading, counting and selecting still reach the real
  // box, so a test can check what a failed add leaves behind.
  if (msg == CB_ADDSTRING) return CB_ERRSPACE;
  return CallWindowProc(ComboProc(), hwnd, msg, wParam, lParam);
}

// Each case starts from a book of three people stored in an order that is neither by id nor by
// name, so a result shows whether it follows the book or the sorted box. Record 70000 does not fit
// in 16 bits: cut to a WORD it would be 4464, and looking it up would fail.
class ParticipantListTest : public Fixture {
 protected:
  void SetUp() override {
    Install();
    peopledb::Book book;
    book.nextId = 70001;
    book.records = {Person(5, "Zed", "Zulu", {Phone("5550005")}, 0), Person(70000, "Bob", "Baker", {Phone("5551234")}, 0),
                    Person(9, "Amy", "Adams")};
    PutBook(BookFile(), book);
  }
  template <class F>
  void WithList(F body) {
    // The list is declared last and so goes first, while the box object and the address book it
    // was filled from still exist. The window is destroyed by hand after the body, before those
    // destructors run.
    Run([&] {
      CAddressBook ab(&log_, log_.owner);
      ASSERT_TRUE(ab.IsOpen());
      CComboBox combo;
      // CBS_SORT puts the lines in name order whatever order they are added in, which the expected
      // lines below count on.
      ASSERT_TRUE(combo.CreateEx(0, "COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 100, 100, nullptr,
                                 nullptr));
      CParticipantList list;
      body(ab, combo, list);
      combo.DestroyWindow();
    });
  }
  static std::string SelectedLine(CComboBox& combo) {
    const int sel = combo.GetCurSel();
    // A word no person here is called stands for no selection, so that it differs from a selected
    // line that is blank.
    if (sel < 0) return "<none>";
    char text[80] = {};
    combo.GetLBText(sel, text);
    return text;
  }
  static std::vector<std::string> Lines(CComboBox& combo) {
    std::vector<std::string> lines;
    for (int i = 0; i < combo.GetCount(); ++i) {
      // GetLBText is given no buffer size, so the buffer must hold the longest line; the names
      // used here need ten bytes at most with the terminator.
      char text[80] = {};
      combo.GetLBText(i, text);
      lines.emplace_back(text);
    }
    return lines;
  }
  static void SetLastCalled(const char* value) {
    // A failing ASSERT leaves this helper but not the test that called it, which would go on with
    // the old value.
    ASSERT_TRUE(WritePrivateProfileString("MDDATA User Info", "LastCalled", value, "MDDATA.INI"));
  }
};

TEST_F(ParticipantListTest, LastCalledSelectsThatRecordAndOneNamingNobodyTheFirstByName) {
  SetLastCalled("70000");
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    EXPECT_EQ(list.Fill(&combo, &ab), 3);
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{"Amy Adams", "Bob Baker", "Zed Zulu"}));
    ASSERT_NE(list.GetCurrent(), nullptr);
    EXPECT_EQ(list.GetCurrent()->m_dwRecordId, 70000u);
    EXPECT_EQ(SelectedLine(combo), "Bob Baker");
    // No record has this id, so the choice falls to Amy Adams, record 9, first by name, and not to
    // Zed Zulu, who is first in the book.
    SetLastCalled("12345");
    EXPECT_EQ(list.Fill(&combo, &ab), 3);  // filled afresh, not doubled
    EXPECT_EQ(list.GetCurrent()->m_dwRecordId, 9u);
    EXPECT_EQ(SelectedLine(combo), "Amy Adams");
    // Entries keep the book's order while the box is sorted: index 2 is Amy Adams, whose id 9 must
    // be in the profile afterwards.
    list.Select(list.Entries()[2].get());
    list.SaveLastCalled();
  });
  char text[16] = {};
  GetPrivateProfileString("MDDATA User Info", "LastCalled", "", text, sizeof text, "MDDATA.INI");
  EXPECT_STREQ(text, "9");
}

TEST_F(ParticipantListTest, RemovingOneOfSeveralSelectsTheFirstOfTheListAndTheOnlyOneLeavesAnEmptyBox) {
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    list.Fill(&combo, &ab);
    ASSERT_EQ(list.GetCurrent()->m_dwRecordId, 9u);  // Amy Adams, first by name
    EXPECT_TRUE(list.RemoveCurrent());
    ASSERT_NE(list.GetCurrent(), nullptr);
    EXPECT_EQ(list.GetCurrent()->m_dwRecordId, 5u);  // the book's first, not the box's
    EXPECT_EQ(SelectedLine(combo), "Zed Zulu");
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{"Bob Baker", "Zed Zulu"}));
    // Zed Zulu goes here and Bob Baker next, which empties the list; with nobody left there is
    // neither a current entry nor a selection.
    EXPECT_TRUE(list.RemoveCurrent());
    EXPECT_TRUE(list.RemoveCurrent());
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(list.GetCurrent(), nullptr);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    // Counted while the address book is still open, so handles taken for filling and removing must
    // have been given back by then, not left to a destructor.
    EXPECT_EQ(Control<peopledb::TestHandleCount>("PEOPLEDB", "MdTestHandleCount")(), 0);
  });
  EXPECT_TRUE(ReadBack().records.empty());
}

TEST_F(ParticipantListTest, AddPutsThePersonInTheBookAndTheBoxAndIsRolledBackWhenTheBoxRefuses) {
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    list.Fill(&combo, &ab);
    EXPECT_TRUE(list.Add(CPersonName("Cal Cole")));
    EXPECT_EQ(SelectedLine(combo), "Cal Cole");
    EXPECT_EQ(list.GetCurrent()->m_dwRecordId, 70001u);
    // The swap comes after one add that succeeds. The previous procedure it returns must be stored
    // before the box gets another message, since RefusingCombo forwards to it.
    ComboProc() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(combo.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RefusingCombo)));
    EXPECT_FALSE(list.Add(CPersonName("Dee Dunn")));
    EXPECT_EQ(list.Entries().size(), 4u);
    EXPECT_EQ(combo.GetCount(), 4);
  });
  const peopledb::Book book = ReadBack();
  ASSERT_EQ(book.records.size(), 4u);
  EXPECT_EQ(book.records.back().first, "Cal");
  // Cal took 70001 and Dee 70002, which leaves 70003: the book makes the record before the box is
  // asked, and the rollback takes the record out but not the id back.
  EXPECT_EQ(book.nextId, 70003u);  // the refused one's id is not given again
}

TEST_F(ParticipantListTest, RenameAndAddressesGoThroughTheBookAndAddressesAreCached) {
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    SetLastCalled("70000");
    list.Fill(&combo, &ab);
    CTransportAddress a(CM_MODEM);
    ASSERT_TRUE(list.GetAddress(CM_MODEM, a));
    EXPECT_EQ(a.Text(CModemBlock::kPhone, 80), "5551234");
    // Changed behind the list's back: the cache answers the second time.
    peopledb::Book changed = ReadBack();
    changed.records[1].connections[0].number = "5559876";
    PutBook(BookFile(), changed);
    CTransportAddress again(CM_MODEM);
    ASSERT_TRUE(list.GetAddress(CM_MODEM, again));
    EXPECT_EQ(again.Text(CModemBlock::kPhone, 80), "5551234");
    // Bob's record holds a phone connection and nothing for TCP/IP, so this fails, and the modem
    // is his default transport.
    EXPECT_FALSE(list.GetAddress(CM_TCPIP, again));
    EXPECT_EQ(list.GetDefaultTransport(), CM_MODEM);

    CPersonName name;
    name.SetFirstLast("Rob", "Baker");
    EXPECT_TRUE(list.RenameCurrent(name));
    EXPECT_EQ(SelectedLine(combo), "Rob Baker");
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{"Amy Adams", "Rob Baker", "Zed Zulu"}));
  });
  // The record is renamed in its place: Bob was at index 1 of the book and Rob still is.
  EXPECT_EQ(ReadBack().records[1].first, "Rob");
}

// The book refuses to rename a record it no longer holds: the entry and
// the combo box stay as they were.
TEST_F(ParticipantListTest, ARenameTheBookRefusesChangesNothing) {
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    SetLastCalled("70000");
    list.Fill(&combo, &ab);
    ASSERT_NE(list.GetCurrent(), nullptr);
    // Copied as text, because a pointer kept from Display could show the new name after a change
    // and the comparison would prove nothing.
    const std::string before = list.GetCurrent()->m_name.Display();
    const std::vector<std::string> lines = Lines(combo);
    const std::string selected = SelectedLine(combo);
    peopledb::Book gone = ReadBack();
    // Index 1 is Bob Baker, the current entry, so the list now holds a person whose record is gone
    // from the file.
    gone.records.erase(gone.records.begin() + 1);
    PutBook(BookFile(), gone);
    CPersonName name;
    name.SetFirstLast("Rob", "Baker");
    EXPECT_FALSE(list.RenameCurrent(name));
    EXPECT_EQ(std::string(list.GetCurrent()->m_name.Display()), before);
    EXPECT_EQ(Lines(combo), lines);
    EXPECT_EQ(SelectedLine(combo), selected);
  });
}

TEST_F(ParticipantListTest, RecordsTheBookReportsAreAddedReplacedAndRemoved) {
  WithList([&](CAddressBook& ab, CComboBox& combo, CParticipantList& list) {
    list.Fill(&combo, &ab);
    const auto open = Control<peopledb::TestOpenRecord>("PEOPLEDB", "MdTestOpenRecord");
    peopledb::Book changed = ReadBack();
    changed.records[0].first = "Zoe";
    PutBook(BookFile(), changed);
    // Opened after the file was changed, so the handle gives the new first name. Record 5 is
    // already in the list, so its entry is replaced and the count stays at three, and the
    // selection moves to it.
    const DWORD zoe = open(BookPath().c_str(), 5);
    EXPECT_TRUE(list.UpdateFromRecord(ab.ClientId(), zoe));
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{"Amy Adams", "Bob Baker", "Zoe Zulu"}));
    EXPECT_EQ(SelectedLine(combo), "Zoe Zulu");
    EXPECT_EQ(list.Entries().size(), 3u);
    const DWORD bob = open(BookPath().c_str(), 70000);
    EXPECT_TRUE(list.RemoveRecord(ab.ClientId(), bob));
    EXPECT_FALSE(list.RemoveRecord(ab.ClientId(), bob));
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{"Amy Adams", "Zoe Zulu"}));
    // The handles opened here still belong to the test: both can be freed after the list has used
    // them, even the one used to remove Bob.
    EXPECT_EQ(ab.FreeRecord(zoe), CM_AB_OK);
    EXPECT_EQ(ab.FreeRecord(bob), CM_AB_OK);
  });
}

TEST_F(ParticipantListTest, FillWithoutAnAddressBookAnswersMinusOne) {
  // Must happen before the address book is constructed. WithList is no use here, as it insists on
  // an open book; the null combo box shows that Fill gives up before needing one.
  fs::remove(fs::path(Home()) / "NUMMAP.so");
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    CParticipantList list;
    EXPECT_EQ(list.Fill(nullptr, &ab), -1);
    EXPECT_EQ(list.Fill(nullptr, nullptr), -1);
    EXPECT_TRUE(list.SetDefaultTransport(CM_TCPIP));  // no current entry
  });
}

}  // namespace
