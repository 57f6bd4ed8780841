// Person names in both display orders.
#include <gtest/gtest.h>

#include <string>

#include "notebook/link/pername.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"

namespace {

struct Built {
  const char* first;
  const char* last;
  const char* firstLast;
  const char* lastFirst;
};

TEST(PersonName, BuildsTheDisplayNameInBothOrders) {
  // A blank ending the first name serves as the separator in first-last order, so "Abc " and "Xyz"
  // give one blank and not two; last-first order keeps it at the end. If either part is empty, no
  // separator is written.
  const Built cases[] = {
      {"Abc", "Xyz", "Abc Xyz", "Xyz, Abc"},
      {"Abc ", "Xyz", "Abc Xyz", "Xyz, Abc "},
      {"", "Xyz", "Xyz", "Xyz"},
      {"Abc", "", "Abc", "Abc"},
      {"", "", "", ""},
  };
  kernel::RunAsTask([&] {
    for (const Built& c : cases) {
      // The order is one static setting, not part of a name, so the name is set again after each
      // switch to have its text built in the new order.
      CPersonName::SetDisplayOrder(TRUE);
      CPersonName n;
      n.SetFirstLast(c.first, c.last);
      EXPECT_STREQ(n.Display(), c.firstLast) << c.first << "/" << c.last;
      CPersonName::SetDisplayOrder(FALSE);
      n.SetFirstLast(c.first, c.last);
      EXPECT_STREQ(n.Display(), c.lastFirst) << c.first << "/" << c.last;
    }
  });
}

struct Parsed {
  BOOL firstLast;
  const char* display;
  const char* first;
  const char* last;
};

TEST(PersonName, ParsesTheDisplayNameInBothOrders) {
  // The table keeps pointers into these strings, so they must outlive it. The 40 characters check
  // that a first name is cut to 32.
  const std::string forty(40, 'q'), thirtyTwo(32, 'q');
  // In first-last order the last blank divides, unless nothing stands before or after it. In
  // last-first order the comma divides, further commas and blanks are skipped, and a text without
  // a comma is all last name.
  const Parsed cases[] = {
      {TRUE, "Abc Def Xyz", "Abc Def", "Xyz"},
      {TRUE, "Abc  Xyz", "Abc", "Xyz"},
      {TRUE, "Abc", "Abc", ""},
      {TRUE, "Abc ", "Abc ", ""},
      {TRUE, "A Xyz", "A ", "Xyz"},
      {TRUE, " Xyz", " Xyz", ""},
      {TRUE, forty.c_str(), thirtyTwo.c_str(), ""},
      {FALSE, "Xyz,, Abc", "Abc", "Xyz"},
      {FALSE, "Xyz, Abc Def", "Abc Def", "Xyz"},
      {FALSE, "Xyz", "", "Xyz"},
      {FALSE, "Xyz,", "", "Xyz"},
  };
  kernel::RunAsTask([&] {
    for (const Parsed& c : cases) {
      CPersonName::SetDisplayOrder(c.firstLast);
      const CPersonName n(c.display);
      EXPECT_STREQ(n.First(), c.first) << '"' << c.display << '"';
      EXPECT_STREQ(n.Last(), c.last) << '"' << c.display << '"';
    }
  });
}

TEST(PersonName, TheDisplayNameIsCutAt69Characters) {
  kernel::RunAsTask([&] {
    const std::string longName = std::string(50, 'a') + " " + std::string(50, 'b');
    const CPersonName n(longName.c_str());
    EXPECT_EQ(std::string(n.Display()), longName.substr(0, 69));
    // The split works on the cut text: 50 letters and a blank take 51 of the 69 characters,
    // leaving 18. No order is set here, so the test counts on first-last being in force.
    EXPECT_EQ(std::string(n.Last()), std::string(18, 'b'));
  });
}

class PersonProfileTest : public mdtest::FolderTest {
 protected:
  PersonProfileTest() : FolderTest("pername") {}
  // Initialized after the base class, whose folder it needs; it makes MDDATA.INI resolve to the
  // copy in that folder.
  mdtest::EnvVar winDir_{"MDWINDIR", dir_.path().c_str()};
};

TEST_F(PersonProfileTest, ReadProfileFallsBackToUserName) {
  Put("MDDATA.INI", "[MDDATA User Info]\r\nUserName=Xyz, Abc\r\n");
  kernel::RunAsTask([&] {
    CPersonName::SetDisplayOrder(FALSE);
    CPersonName n;
    n.ReadProfile("MDDATA User Info", "MDDATA.INI");
    EXPECT_STREQ(n.First(), "Abc");
    EXPECT_STREQ(n.Last(), "Xyz");
    // Differs from UserName in both parts, so the second read shows which keys it took.
    n.SetFirstLast("Def", "Uvw");
    ASSERT_TRUE(n.WriteProfile("MDDATA User Info", "MDDATA.INI"));
    CPersonName again;
    again.ReadProfile("MDDATA User Info", "MDDATA.INI");  // the name keys win over UserName
    EXPECT_STREQ(again.Display(), "Uvw, Def");
  });
}

}  // namespace
