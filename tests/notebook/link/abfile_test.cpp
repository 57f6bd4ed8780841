// The address book's file format: a golden file and its round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/peopledb/abfile.h"
#include "tests/notebook/link/abtest.h"

namespace {

using abtest::Person;
using abtest::Phone;

// The expected content of the golden file, so any change here needs a matching change to that
// file. Ids need not be in order, but nextId must be above them all: 70001 follows 70000.
peopledb::Book Three() {
  peopledb::Connection tcp;
  tcp.transport = "TCP/IP";
  tcp.address = "Bob|127.0.0.5";
  tcp.uses = {"Modem"};
  peopledb::Connection other = Phone("123", "9");
  // Phone fills in "1" and one use; both are replaced here so that the file also covers other
  // values.
  other.ccode = "44";
  other.uses.clear();
  peopledb::Book book;
  book.nextId = 70001;
  book.records = {Person(1, "Abc", "Xyz", {Phone("5551234")}, 0), Person(70000, "Bob", "Baker", {tcp, other}, 1),
                  Person(9, "Amy", "")};
  return book;
}

TEST(AddressBookFile, TheGoldenFileReadsAndIsWrittenByteForByte) {
  std::ifstream in(std::filesystem::path(MD_FIXTURES) / "abfile" / "three.abf", std::ios::binary);
  const std::vector<std::uint8_t> golden((std::istreambuf_iterator<char>(in)), {});
  std::string why;
  const auto book = peopledb::ReadBook(golden, &why);
  // Must stop the test here, since the next line dereferences the book.
  ASSERT_TRUE(book.has_value()) << why;
  EXPECT_EQ(*book, Three());
  EXPECT_EQ(peopledb::WriteBook(Three()), golden);
}

// Each case starts from a fresh Three(), so just one field is out of bounds: a first name of 33
// characters, an address of 163, and an id equal to nextId. Writing then gives no bytes at all.
TEST(AddressBookFile, FieldsBeyondTheirLimitsAreNotWritten) {
  peopledb::Book book = Three();
  book.records[0].first = std::string(33, 'a');
  EXPECT_FALSE(peopledb::WriteBook(book).has_value());
  book = Three();
  book.records[1].connections[0].address = std::string(163, 'a');
  EXPECT_FALSE(peopledb::WriteBook(book).has_value());
  book = Three();
  book.records[2].id = 70001;  // not below the next id
  EXPECT_FALSE(peopledb::WriteBook(book).has_value());
}

}  // namespace
