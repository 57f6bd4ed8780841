// The address-book client with the PEOPLEDB and NUMMAP stand-ins in an
// address-book folder of the test's own.
#include <functional>
#include <set>

#include "tests/notebook/link/abtest.h"

#include "platform/chanmux/modemblock.h"
#include "platform/kernel/crc32.h"
#include "platform/nummap/nummap.h"
#include "tests/common/child.h"

namespace {

using namespace abtest;

// Drives CAddressBook end to end against loadable library doubles and a book file on disk. A test
// usually lays out a folder with Install, PutBook or Put, then opens a CAddressBook inside Run and
// checks return codes, message boxes and open handle counts. What must persist is checked after
// Run has ended, through ReadBack or the raw bytes, so it is the file that is judged and not the
// client's memory. ConnectionTest adds a book of four people with known numbers, and NotifyTest
// builds on that to send library notifications, which are judged after Pump by the calls logged
// and the messages the target window received.
class AddressBookTest : public Fixture {};

TEST_F(AddressBookTest, WithoutPeopleDbEveryOperationAnswers39AndNumMapIsNotLoaded) {
  // The first argument is for PEOPLEDB and the second for NUMMAP, so here only NUMMAP is present.
  // It must still not be loaded, which the GetModuleHandle check below shows.
  Install(false, true);
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    EXPECT_FALSE(ab.IsOpen());
    EXPECT_EQ(GetModuleHandle("NUMMAP"), nullptr);
    CPersonName name("Abc Xyz");
    CTransportAddress addr(CM_MODEM);
    DWORD h = 0, id = 0;
    CParticipantList* none = nullptr;
    // The operations are gathered as closures so that one loop can hold them all to the same
    // answer. The ids and handles passed are arbitrary, because the missing library has to be
    // noticed before they matter.
    const std::vector<std::function<int()>> ops = {
        [&] { return ab.ListRecords(none); },
        [&] { return ab.CreateRecord(name, &h); },
        [&] { return ab.AddPerson(name, &id); },
        [&] { return ab.RemoveRecordById(1); },
        [&] { return ab.GetRecordId(&id, 5); },
        [&] { return ab.GetPersonName(&name, 5); },
        [&] { return ab.SetPersonName(name, 5); },
        [&] { return ab.RenameRecord(name, 1); },
        [&] { return ab.SetDefaultConnectionById(0, 1); },
        [&] { return ab.GetConnectionAddressById(0, &addr, 1); },
        [&] { return ab.SetConnectionAddressById(&addr, 1); },
        [&] { return ab.CommitRecord(5); },
    };
    for (const auto& op : ops) EXPECT_EQ(op(), CM_AB_NOLIBRARY);
    // These two return a record handle instead of a status, so their failure value is 0 and not
    // CM_AB_NOLIBRARY.
    EXPECT_EQ(ab.FindRecordByName(name, 1), 0u);
    EXPECT_EQ(ab.OpenRecordById(1), 0u);
    ab.Invoke();
    // Exactly one box is expected, which also proves that the operations above failed silently and
    // that only Invoke tells the user.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to start Address Book."});
  });
  // A client that could not start must not leave a new book behind.
  EXPECT_FALSE(fs::exists(BookFile()));
}

TEST_F(AddressBookTest, WithoutNumMapOrWhenItsStartFailsThereIsNoAddressBook) {
  Install(true, false);
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    EXPECT_FALSE(ab.IsOpen());
    // PEOPLEDB is present in the folder, but a start that fails for want of NUMMAP must not leave
    // it loaded.
    EXPECT_EQ(GetModuleHandle("PEOPLEDB"), nullptr);
  });
  // The library is added by hand after the first run, so the second run gets past loading and can
  // fail only in the library's own start.
  fs::copy_file(fs::path(MD_WINSOCK_DIR) / "NUMMAP.so", fs::path(Home()) / "NUMMAP.so");
  Run([&] {
    // The test takes its own reference first. That keeps the module loaded between the two
    // clients, so the flag set through Control is still there when the client loads the same
    // library.
    HINSTANCE held = LoadLibrary((Home() + "/NUMMAP.DLL").c_str());
    // LoadLibrary reports an error as a value below HINSTANCE_ERROR, not only as null, so a null
    // check would miss failures.
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(held), HINSTANCE_ERROR);
    Control<nummap::TestFailInit>("NUMMAP", "MdTestFailInit")(1);
    {
      // The inner scope destroys this client before the flag is cleared, so the next one starts
      // from nothing with the same library and shows that a failed start does not prevent a later
      // one.
      CAddressBook ab(&log_, log_.owner);
      EXPECT_FALSE(ab.IsOpen());
      EXPECT_FALSE(ab.MapsNumbers());
    }
    Control<nummap::TestFailInit>("NUMMAP", "MdTestFailInit")(0);
    CAddressBook ab(&log_, log_.owner);
    EXPECT_TRUE(ab.IsOpen());
    EXPECT_TRUE(ab.MapsNumbers());
    EXPECT_TRUE(FreeLibrary(held));
  });
}

TEST_F(AddressBookTest, AMissingBookIsCreatedAtStartAndTheSettingWritten) {
  Install();
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    EXPECT_EQ(std::string(ab.BookPath()), BookPath());
    char file[64] = {};
    GetPrivateProfileString("MDDATA User Info", "AddressBookFile", "", file, sizeof file, "MDDATA.INI");
    EXPECT_STREQ(file, "MUNDEO.ABF");
  });
  // A default Book has no records, so the file written at start must read back as a valid empty
  // book, not merely exist.
  EXPECT_EQ(ReadBack(), peopledb::Book{});
}

TEST_F(AddressBookTest, AnEmptyHomeDirUsesTheBareNames) {
  mdtest::EnvVar libPath("MD_LIBPATH", MD_WINSOCK_DIR);
  const fs::path before = fs::current_path();
  // With no home folder the book path is a bare file name, which resolves against the current
  // directory. The test moves into its own folder so that the book is created there, and moves
  // back below because the directory belongs to the whole process.
  fs::current_path(dir_.path());
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    EXPECT_TRUE(ab.IsOpen());
    EXPECT_STREQ(ab.BookPath(), "MUNDEO.ABF");
  });
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(dir_ / "MUNDEO.ABF"));
}

TEST_F(AddressBookTest, PathsThatDoNotFitTheirBuffersMeanNoAddressBook) {
  Install();
  // With a separator the full path comes to exactly kBookPathSize characters, leaving no room for
  // the terminator. For a home path of 20 characters and a size of 260, the name has 239, and 20 +
  // 1 + 239 = 260.
  const std::string name(CAddressBook::kBookPathSize - Home().size() - 1, 'b');  // one past the 259 characters
  Run([&] {
    ASSERT_TRUE(WritePrivateProfileString("MDDATA User Info", "AddressBookFile", name.c_str(), "MDDATA.INI"));
    CAddressBook ab(&log_, log_.owner);
    EXPECT_FALSE(ab.IsOpen());
  });
  // A folder whose library path would be cut at 280 bytes.
  const std::string deep = std::string(272, 'd');
  Run([&] {
    // The short book name is put back first, so the only thing left that can fail in this run is
    // the folder's length. 272 characters, a separator and the 10 of NUMMAP.DLL make 283, past the
    // 280 bytes.
    ASSERT_TRUE(WritePrivateProfileString("MDDATA User Info", "AddressBookFile", "MUNDEO.ABF", "MDDATA.INI"));
    ASSERT_TRUE(WritePrivateProfileString("AddressBook", "HOMEDIR", deep.c_str(), "ZCOMM.INI"));
    CAddressBook ab(&log_, log_.owner);
    EXPECT_FALSE(ab.IsOpen());
  });
  // Only the library files may be in the folder. A book created under a shortened name would show
  // up here as a file with another extension.
  for (const auto& e : fs::directory_iterator(Home())) {
    EXPECT_TRUE(e.path().extension() == ".so") << e.path();
  }
}

TEST_F(AddressBookTest, BadBookFilesDoNotOpenAndAreLeftAsTheyWere) {
  Install();
  peopledb::Book good;
  // The next id must lie above the ids in use, here 1 and 2, or the sample itself would be refused
  // like the last altered copies below.
  good.nextId = 3;
  good.records = {Person(1, "Abc", "Xyz", {Phone("555")}, 0), Person(2, "Def", "Uvw")};
  PutBook(BookFile(), good);
  const std::string bytes = Bytes(BookFile());
  // Takes the body by value, appends its checksum and returns the whole file. Without this, an
  // altered field would be caught by the checksum and the field checks would never be reached.
  auto withCrc = [](std::string body) {
    // A hostile file with a right checksum: only its fields can refuse it.
    const std::uint32_t crc = kernel::Crc32({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    // The checksum is stored low byte first: 0x11223344 is appended as 44 33 22 11.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
    return body;
  };
  // The last four bytes are the old checksum. They are dropped so that withCrc can add one that
  // fits the altered body.
  const std::string body = bytes.substr(0, bytes.size() - 4);
  std::string flipped = bytes;
  // This copy keeps its old checksum on purpose, so it is the one case where the checksum alone
  // has to notice a changed byte.
  flipped[20] = static_cast<char>(flipped[20] ^ 0x40);
  std::string hugeCount = body;
  // The record count is four bytes at offset 12, low byte first, so these bytes claim 0x7FFFFFFF
  // records. That is the largest positive signed value, and the reader must refuse it instead of
  // trying to make room for it.
  hugeCount[12] = '\xFF', hugeCount[13] = '\xFF', hugeCount[14] = '\xFF', hugeCount[15] = '\x7F';
  std::string longName = body;
  longName[20] = static_cast<char>(200);  // first name "Abc" claims 200 bytes
  std::string sameIds = body;
  // A name is stored after a one-byte length, and the record's four-byte id stands just before
  // that. Stepping back 1 and then 4 from "Def" therefore lands on the low byte of the second
  // record's id, changing 2 to 1.
  sameIds[sameIds.find("Def") - 1 - 4] = 1;  // the second record takes id 1 too
  std::string idTooHigh = body;
  idTooHigh[8] = 2;  // next id 2 while a record has id 2
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"corrupt", flipped},
      {"trailing bytes", withCrc(body + "x")},
      {"huge record count", withCrc(hugeCount)},
      {"name longer than its field", withCrc(longName)},
      {"two records with one id", withCrc(sameIds)},
      {"an id at or above the next", withCrc(idTooHigh)},
      {"not a book", withCrc("PK\x03\x04 not a book at all")},
  };
  for (const auto& c : cases) {
    const char* what = c.first;
    const std::string& file = c.second;
    Put("home/MUNDEO.ABF", file);
    Run([&] {
      CAddressBook ab(&log_, log_.owner);
      EXPECT_FALSE(ab.IsOpen()) << what;
      EXPECT_EQ(ab.ListRecords(nullptr), CM_AB_NOLIBRARY) << what;
    });
    // Refused files must stay byte for byte the same. This matters most for the empty one, which
    // must not be taken for a missing book and replaced by a new one.
    EXPECT_EQ(Bytes(BookFile()), file) << what;
  }
  // The unaltered bytes open again, which shows that the refusals came from the alterations and
  // not from the sample.
  Put("home/MUNDEO.ABF", bytes);
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    EXPECT_TRUE(ab.IsOpen());
  });
}

TEST_F(AddressBookTest, RecordsAreCreatedFoundRenamedAndRemovedAndKeepTheirIds) {
  Install();
  DWORD abc = 0, def = 0;
  Run([&] {
    // The display order is a static setting shared by all names. It decides how names are shown
    // and which part a search goes by, so the test sets it explicitly before each part that
    // depends on it.
    CPersonName::SetDisplayOrder(TRUE);
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    ASSERT_EQ(ab.AddPerson(CPersonName("Abc Xyz"), &abc), CM_AB_OK);
    ASSERT_EQ(ab.AddPerson(CPersonName("Def Uvw"), &def), CM_AB_OK);
    EXPECT_NE(abc, def);
    const auto handles = Control<peopledb::TestHandleCount>("PEOPLEDB", "MdTestHandleCount");
    // AddPerson hands back an id, not a handle, so it must free the record handle it used. The
    // find and open calls below return handles that the caller has to free.
    EXPECT_EQ(handles(), 0);

    // First-last order searches by first name, then last name.
    CPersonName key;
    // The key differs from the stored "Abc Xyz" in case only, so finding it shows that the
    // comparison ignores case.
    key.SetFirstLast("abc", "XYZ");
    DWORD h = ab.FindRecordByName(key, 1);
    ASSERT_NE(h, 0u);
    DWORD id = 0;
    EXPECT_EQ(ab.GetRecordId(&id, h), CM_AB_OK);
    EXPECT_EQ(id, abc);
    EXPECT_EQ(ab.FreeRecord(h), CM_AB_OK);
    key.SetFirstLast("ab", "xy");
    EXPECT_EQ(ab.FindRecordByName(key, 1), 0u);  // equal names only
    h = ab.FindRecordByName(key, 0);             // names that begin with the key
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ab.FreeRecord(h), CM_AB_OK);
    CPersonName::SetDisplayOrder(FALSE);
    CPersonName byLast;
    byLast.SetFirstLast("Def", "Uvw");
    h = ab.FindRecordByName(byLast, 1);
    ASSERT_NE(h, 0u);
    CPersonName found;
    EXPECT_EQ(ab.GetPersonName(&found, h), CM_AB_OK);
    EXPECT_STREQ(found.Display(), "Uvw, Def");
    EXPECT_EQ(ab.FreeRecord(h), CM_AB_OK);
    // The order is set back because the renamed record and later names are expected in first-last
    // form.
    CPersonName::SetDisplayOrder(TRUE);

    CPersonName renamed;
    renamed.SetFirstLast("Ghi", "Rst");
    EXPECT_EQ(ab.RenameRecord(renamed, def), CM_AB_OK);
    EXPECT_EQ(ab.RenameRecord(renamed, 999), CM_AB_NOTFOUND);
    EXPECT_EQ(ab.RemoveRecordById(abc), CM_AB_OK);
    EXPECT_EQ(ab.RemoveRecordById(abc), CM_AB_NOTFOUND);
    EXPECT_EQ(handles(), 0);  // the removed record's handle was freed too
  });
  // A new client on the same folder starts from the file, so the rename, the removal and the next
  // id must all have been written to disk.
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    const DWORD h = ab.OpenRecordById(def);
    ASSERT_NE(h, 0u);
    CPersonName name;
    EXPECT_EQ(ab.GetPersonName(&name, h), CM_AB_OK);
    EXPECT_STREQ(name.Display(), "Ghi Rst");
    EXPECT_EQ(ab.FreeRecord(h), CM_AB_OK);
    EXPECT_EQ(ab.OpenRecordById(abc), 0u);
    DWORD next = 0;
    ASSERT_EQ(ab.AddPerson(CPersonName("Jkl Opq"), &next), CM_AB_OK);
    EXPECT_GT(next, def);  // a removed record's id is never given again
  });
  const peopledb::Book book = ReadBack();
  ASSERT_EQ(book.records.size(), 2u);
  // The removed record came first, so the renamed one has moved up to index 0 with its id
  // unchanged. The second record is the one added in the last run.
  EXPECT_EQ(book.records[0].id, def);
}

// The suite's programs are processes of their own, each adding to the
// one book: every record arrives, each with an id of its own.
TEST_F(AddressBookTest, ProcessesAddingAtOnceLoseNoRecordAndShareNoId) {
  Install();
  constexpr int kWriters = 4, kEach = 40;
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    // The book is opened once before the processes start, and they all add through that client, so
    // their writes have to be kept apart at the file.
    EXPECT_TRUE(mdtest::EachInItsOwnProcess(kWriters, [&](int w) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        DWORD id = 0;
        const std::string name = "W" + std::to_string(w) + " N" + std::to_string(i);
        // The call stands to the left of the && so that it still runs after an earlier failure.
        // With ok first, one failure would skip the remaining additions and hide how many records
        // were really lost.
        ok = ab.AddPerson(CPersonName(name.c_str()), &id) == CM_AB_OK && ok;
      }
      return ok;
    }));
  });
  const peopledb::Book book = ReadBack();
  EXPECT_EQ(book.records.size(), std::size_t{kWriters * kEach});
  std::set<std::uint32_t> ids;
  for (const peopledb::Record& r : book.records) ids.insert(r.id);
  EXPECT_EQ(ids.size(), book.records.size());
  // Ids start at 1, so 4 times 40 additions use 1 to 160 and leave 161. Together with the distinct
  // ids above, this shows that none was skipped.
  EXPECT_EQ(book.nextId, kWriters * kEach + 1u);
}

// Client ids go round at 65 535: one still registered is not given again.
TEST_F(AddressBookTest, ClientIdsGoingRoundPassOverTheLiveOnes) {
  Install();
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    const auto reg = Control<peopledb::Register>("PEOPLEDB", "abRegister");
    const auto unreg = Control<peopledb::Unregister>("PEOPLEDB", "abUnregister");
    WORD kept = 0;
    // This client stays registered throughout, so its id is one that the numbering must pass over
    // when it comes round again.
    ASSERT_EQ(reg(&kept, 0, nullptr, 0, nullptr), AB_OK);
    std::set<WORD> seen;
    // A WORD has 65,535 nonzero values, so 65,546 registrations are sure to go past the end and
    // start again.
    for (int i = 0; i < 0x10000 + 10; ++i) {
      WORD id = 0;
      ASSERT_EQ(reg(&id, 0, nullptr, 0, nullptr), AB_OK);
      ASSERT_NE(id, 0);
      ASSERT_NE(id, kept) << "after " << i << " clients";
      seen.insert(id);
      // Each id is released at once, so only the book's client and kept stay live and the ids
      // cannot run out.
      ASSERT_EQ(unreg(id, 0), AB_OK);
    }
    // Of the 65,535 nonzero ids two are taken, which leaves 65,533. The loop runs 13 times more
    // than that, so the last few ids are repeats.
    EXPECT_EQ(seen.size(), 0xFFFFu - 2);  // all but 0, the book's client and kept
    EXPECT_EQ(unreg(kept, 0), AB_OK);
  });
}

// Gives each test the same four people, one for each way a number can be treated: mapped by
// NUMMAP, with an extension, plain, and with no connection at all. Ids run from 1 in order, so the
// record with id n is at index n - 1 when the book is read back.
class ConnectionTest : public Fixture {
 protected:
  void SetUp() override {
    Install();
    peopledb::Book book;
    book.nextId = 10;
    book.records = {Person(1, "Map", "Ped", {Phone("5551234")}, 0), Person(2, "Ext", "Ended", {Phone("5550000", "77")}, 0),
                    Person(3, "Plain", "Number", {Phone("5559999")}, 0), Person(4, "Net", "Only")};
    PutBook(BookFile(), book);
    Put("home/NUMMAP.INI", "[Numbers]\r\n5551234=9,5551234\r\n");
  }
};

TEST_F(ConnectionTest, AModemNumberThatMapsOrHasAnExtensionIsDialledAsTheDialText) {
  struct Case {
    DWORD id;
    const char* dial;
    WORD valid;
  };
  // Id 1 is replaced by its mapping, and id 2 is joined to its extension, 5550000 and 77 giving
  // 555000077. Both dial something other than the stored number and have m_wValid 0; id 3 is
  // dialled as stored and has 1.
  const Case cases[] = {{1, "9,5551234", 0}, {2, "555000077", 0}, {3, "5559999", 1}};
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    for (const Case& c : cases) {
      CTransportAddress a(CM_MODEM);
      ASSERT_EQ(ab.GetConnectionAddressById(CM_MODEM, &a, c.id), CM_AB_OK) << c.id;
      EXPECT_EQ(a.Text(CModemBlock::kPhone, 80), c.dial);
      EXPECT_EQ(a.Name(), c.dial);
      EXPECT_EQ(a.m_wValid, c.valid) << c.id;
    }
    CTransportAddress a(CM_TCPIP);
    // Record 4 exists but has no connections, which is a different answer from an id that is not
    // in the book, as with 99 below.
    EXPECT_EQ(ab.GetConnectionAddressById(CM_TCPIP, &a, 4), CM_AB_NOCONNECTION);
    EXPECT_EQ(ab.GetConnectionAddressById(CM_MODEM, &a, 99), CM_AB_NOTFOUND);
    EXPECT_EQ(ab.GetConnectionAddressById(CM_PARALLEL, &a, 4), CM_AB_NOCONNECTION);
  });
}

TEST_F(ConnectionTest, EditingAMappedNumberIsForThisCallOnlyAndLeavesTheBookAlone) {
  const std::string before = Bytes(BookFile());
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    CTransportAddress a(CM_MODEM);
    ASSERT_EQ(a.Parse(CM_MODEM, "5553333", ""), CM_OK);
    EXPECT_EQ(ab.SetConnectionAddressById(&a, 1), CM_AB_OK);  // 22 is 0 by id
    const DWORD h = ab.OpenRecordById(2);
    // By handle the caller learns that the number was not saved, while the call by id above
    // reports plain success. Both show the same box, so the user is told either way.
    EXPECT_EQ(ab.SetConnectionAddress(&a, h), CM_AB_THISCALLONLY);
    EXPECT_EQ(ab.FreeRecord(h), CM_AB_OK);
    const std::string thisCallOnly =
        "This phone number will be used for this connection only.\nUse the Address Book to save it permanently.";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{thisCallOnly, thisCallOnly}));
  });
  EXPECT_EQ(Bytes(BookFile()), before);
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    CTransportAddress a(CM_MODEM);
    ASSERT_EQ(a.Parse(CM_MODEM, "5554444", ""), CM_OK);
    // Record 3 is neither mapped nor extended, so the same call does write to the book here. It is
    // the counterpart that shows the unchanged file above was no accident.
    EXPECT_EQ(ab.SetConnectionAddressById(&a, 3), CM_AB_OK);
  });
  EXPECT_EQ(ReadBack().records[2].connections[0].number, "5554444");
}

TEST_F(ConnectionTest, NetworkConnectionsRoundTripAsNameBarAddress) {
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    CTransportAddress a(CM_TCPIP);
    ASSERT_EQ(a.Parse(CM_TCPIP, "Net Only|127.0.0.5", ""), CM_OK);
    ASSERT_EQ(ab.SetConnectionAddressById(&a, 4), CM_AB_OK);
    // A default can only name a connection the record already has, so the address is stored first.
    // NetWare, which was never added, is refused on the next line.
    ASSERT_EQ(ab.SetDefaultConnectionById(CM_TCPIP, 4), CM_AB_OK);
    EXPECT_EQ(ab.SetDefaultConnectionById(CM_NETWARE, 4), CM_AB_NOTFOUND);
    EXPECT_EQ(ab.GetDefaultTransportById(4), CM_TCPIP);
    CTransportAddress back(CM_TCPIP);
    ASSERT_EQ(ab.GetConnectionAddressById(CM_TCPIP, &back, 4), CM_AB_OK);
    EXPECT_EQ(back.Name(), "Net Only");
    EXPECT_EQ(back.Text(CTransportAddress::kTcpHost, 80), "127.0.0.5");
    CTransportAddress parallel(CM_PARALLEL);
    EXPECT_EQ(ab.SetConnectionAddressById(&parallel, 4), CM_AB_NOTFOUND);
  });
  const peopledb::Book book = ReadBack();
  const peopledb::Record& r = book.records[3];
  ASSERT_EQ(r.connections.size(), 1u);
  EXPECT_EQ(r.connections[0].transport, "TCP/IP");
  EXPECT_EQ(r.connections[0].address, "Net Only|127.0.0.5");
  EXPECT_EQ(r.connections[0].uses, std::vector<std::string>{"Modem"});
  EXPECT_EQ(r.defaultConnection, 0);
}

// An outside caller of the library's connection entries: handles of a
// record's connections keep naming their own connection after another is
// removed, so a later update changes the connection it was made for.
TEST_F(ConnectionTest, RemovingAConnectionLeavesTheOtherHandlesOnTheirOwnConnections) {
  peopledb::Book book = ReadBack();
  book.records[3].connections = {Phone("1"), Phone("2"), Phone("3")};
  // The default is an index into the connections and points here at "3". Removing the first one
  // must lower it to 1, so that it still means "3".
  book.records[3].defaultConnection = 2;
  PutBook(BookFile(), book);
  Run([&] {
    CAddressBook ab(&log_, log_.owner);
    ASSERT_TRUE(ab.IsOpen());
    WORD client = 0;
    ASSERT_EQ(Control<peopledb::Register>("PEOPLEDB", "abRegister")(&client, 0, nullptr, 0, nullptr), AB_OK);
    const DWORD rec = Control<peopledb::TestOpenRecord>("PEOPLEDB", "MdTestOpenRecord")(BookPath().c_str(), 4);
    ASSERT_NE(rec, 0u);
    const auto next = Control<peopledb::ConnGetNextConn>("PEOPLEDB", "abConnGetNextConn");
    const auto update = Control<peopledb::ConnUpdateConn>("PEOPLEDB", "abConnUpdateConn");
    const DWORD one = Control<peopledb::ConnGetFirstConn>("PEOPLEDB", "abConnGetFirstConn")(client, rec);
    const DWORD two = next(client, rec, one);
    // All three handles are taken before anything is removed, because the test is about handles
    // that outlive a change in the list.
    const DWORD three = next(client, rec, two);
    ASSERT_NE(three, 0u);
    using Remove = int (*)(WORD, DWORD, DWORD);
    // Removing "1" moves "2" from index 1 to 0 and "3" from 2 to 1. A handle that merely
    // remembered index 1 would now write "22" over "3".
    ASSERT_EQ(Control<Remove>("PEOPLEDB", "abConnRemoveConn")(client, rec, one), AB_OK);
    ASSERT_EQ(Control<peopledb::ConnSetText>("PEOPLEDB", "abConnSetNumber")(client, two, "22"), AB_OK);
    EXPECT_EQ(update(client, rec, two), AB_OK);
    EXPECT_EQ(update(client, rec, one), AB_NOTFOUND) << "the removed connection's handle names none";
    EXPECT_EQ(next(client, rec, three), 0u) << "the last connection is still the last";
    // The changes so far were made on the open record. This call writes it to the book, which is
    // what ReadBack sees at the end.
    EXPECT_EQ(Control<peopledb::UpdateRec>("PEOPLEDB", "abUpdateRec")(client, rec, 0), AB_OK);
    const auto dispose = Control<peopledb::ConnDisposeConn>("PEOPLEDB", "abConnDisposeConn");
    // The handle of the removed connection still has to be disposed of by its owner. Connections
    // go first, then the record, then the client they were all opened under.
    for (const DWORD conn : {one, two, three}) EXPECT_EQ(dispose(client, conn), AB_OK);
    EXPECT_EQ(Control<peopledb::DisposeABREC>("PEOPLEDB", "abDisposeABREC")(client, rec), AB_OK);
    EXPECT_EQ(Control<peopledb::Unregister>("PEOPLEDB", "abUnregister")(client, 0), AB_OK);
  });
  const peopledb::Record r = ReadBack().records[3];
  ASSERT_EQ(r.connections.size(), 2u);
  EXPECT_EQ(r.connections[0].number, "22");
  EXPECT_EQ(r.connections[1].number, "3");
  EXPECT_EQ(r.defaultConnection, 1);
}

class NotifyTest : public ConnectionTest {
 protected:
  template <class F>
  void WithBook(F body) {
    Run([&] {
      CAddressBook ab(&log_, log_.owner);
      ASSERT_TRUE(ab.IsOpen());
      RoutedBook() = &ab;
      ab.SetNotifyWindow(target_);
      body(ab);
    });
  }
  static int Notify(WORD type, DWORD value) {
    return Control<peopledb::TestNotify>("PEOPLEDB", "MdTestNotify")(type, value);
  }
};

TEST_F(NotifyTest, ThreeChosenRecordsCallTheFirstOneAndWarnOnce) {
  WithBook([&](CAddressBook& ab) {
    // The ids are out of order on purpose: the first chosen is 3, so a client that took the lowest
    // id or the first record in the book would call the wrong person.
    const DWORD ids[] = {3, 1, 2};
    const DWORD coll = Control<peopledb::TestMakeCollection>("PEOPLEDB", "MdTestMakeCollection")(BookPath().c_str(), ids, 3);
    ASSERT_NE(coll, 0u);
    EXPECT_EQ(Notify(1, coll), 1);
    Pump();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Only the first address selected will be used."});
    ASSERT_EQ(log_.calls.size(), 1u);
    EXPECT_EQ(log_.calls[0].name, "Plain Number");
    EXPECT_EQ(log_.calls[0].addr.Text(CModemBlock::kPhone, 80), "5559999");
    ASSERT_EQ(TargetLog().size(), 1u);
    EXPECT_EQ(TargetLog()[0].message, WM_AB_CHOSEN);
    // The message carries the record's handle, and it must be the one the client keeps as current,
    // or the receiver would hold a handle already freed.
    EXPECT_EQ(static_cast<DWORD>(TargetLog()[0].lParam), ab.CurrentRecord());
    // The collection is freed; the current record is kept until the next choice.
    EXPECT_EQ(Control<peopledb::TestHandleCount>("PEOPLEDB", "MdTestHandleCount")(), 1);
  });
}

TEST_F(NotifyTest, ADiallingRequestCallsManualDial) {
  WithBook([&](CAddressBook&) {
    const auto request = Control<peopledb::TestDialRequest>("PEOPLEDB", "MdTestDialRequest");
    Notify(7, request("1", "555", "2468", AB_DIAL_SIZE));
    Pump();
    ASSERT_EQ(log_.calls.size(), 1u);
    EXPECT_EQ(log_.calls[0].name, "Manual Dial");
    // The three texts are joined in order without separators: 1, 555 and 2468 give 15552468.
    EXPECT_EQ(log_.calls[0].addr.Text(CModemBlock::kPhone, 80), "15552468");
    ASSERT_EQ(TargetLog().size(), 1u);
    EXPECT_EQ(TargetLog()[0].phone, "15552468");
    EXPECT_TRUE(Boxes().empty());
  });
}

TEST_F(NotifyTest, AHostileDiallingRequestIsReadInsideItsBlockAndNotCalled) {
  WithBook([&](CAddressBook&) {
    const auto request = Control<peopledb::TestDialRequest>("PEOPLEDB", "MdTestDialRequest");
    const std::string a(200, 'a'), b(200, '5'), c(300, '6');
    // Texts that fill their fields without an end, and a block too short
    // to hold the third text.
    Notify(7, request(a.c_str(), b.c_str(), c.c_str(), AB_DIAL_SIZE));
    Notify(7, request("1", "555", "", 60));
    Notify(7, 0x7FFF0000);  // no block at all
    Pump();
    EXPECT_TRUE(log_.calls.empty());
    const std::string cannot = "Cannot attempt the connection.\nThe transport is unavailable or the address is invalid.";
    // One box for each of the three requests: the overfull texts, the short block and the value
    // that names no block.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{cannot, cannot, cannot}));
    ASSERT_EQ(TargetLog().size(), 1u);  // only the block of the right size reached the target
  });
}

TEST_F(NotifyTest, RecordsToShowAreForwardedOnlyFromThisBook) {
  peopledb::Book other;
  other.nextId = 2;
  other.records = {Person(1, "Someone", "Else")};
  PutBook(Path("OTHER.ABF"), other);
  WithBook([&](CAddressBook& ab) {
    const auto open = Control<peopledb::TestOpenRecord>("PEOPLEDB", "MdTestOpenRecord");
    const DWORD foreign = open(Path("OTHER.ABF").c_str(), 1);
    ASSERT_NE(foreign, 0u);
    Notify(2, foreign);
    Pump();
    EXPECT_TRUE(TargetLog().empty());
    // The foreign record is not forwarded, yet the client still takes it over as current. It is
    // thus the client that frees it when the next record replaces it.
    EXPECT_EQ(ab.CurrentRecord(), foreign);
    const DWORD mine = open(BookPath().c_str(), 3);
    Notify(3, mine);
    // Named after the notification type it is sent with, not the record, which has id 2. The same
    // goes for the fifth, with id 1.
    const DWORD fourth = open(BookPath().c_str(), 2);
    Notify(4, fourth);
    const DWORD fifth = open(BookPath().c_str(), 1);
    Notify(5, fifth);
    Notify(6, 1234);
    Notify(9, 1);
    Pump();
    // Five notifications were sent and three arrive, so types 6 and 9 reach the target with
    // nothing.
    ASSERT_EQ(TargetLog().size(), 3u);
    EXPECT_EQ(TargetLog()[0].message, WM_AB_SHOW);  // type 3 arrives as type 2 does
    EXPECT_EQ(static_cast<DWORD>(TargetLog()[0].lParam), mine);
    EXPECT_EQ(TargetLog()[1].message, WM_AB_SHOWNEW);
    EXPECT_EQ(TargetLog()[2].message, WM_AB_RECORD);
    // The record of 0x435 is freed; only the current one is held.
    EXPECT_EQ(Control<peopledb::TestHandleCount>("PEOPLEDB", "MdTestHandleCount")(), 1);
  });
}

TEST_F(NotifyTest, AWriteWhileTheApplicationHasTheBookOpenTellsTheUser) {
  WithBook([&](CAddressBook& ab) {
    Control<peopledb::TestSetVisible>("PEOPLEDB", "MdTestSetVisible")(1);
    DWORD id = 0;
    EXPECT_EQ(ab.AddPerson(CPersonName("New Person"), &id), CM_AB_OK);
    // Cleared before the checks, because a failing ASSERT leaves the body at once and would skip
    // it.
    Control<peopledb::TestSetVisible>("PEOPLEDB", "MdTestSetVisible")(0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], BookPath() + " is currently being accessed by Address Book.\nPlease close and re-open Address Book.");
  });
}

}  // namespace
