/*
 * Checks how kit errors become framework exceptions, how object references are saved and restored
 * through streams and files, and which file version a thread sees. Error handling and the class
 * registry are shared state, so fixtures change them in SetUp and undo it in TearDown. The
 * reference tests write into a buffer or file and read it back, or feed hand-built bytes to the
 * reader to reach cases that saving would not produce.
 */
#include <gtest/gtest.h>

#include <thread>

#include "notebook/base/omisc.h"
#include "platform/kit/rwkitobj.h"
#include "tests/notebook/base/kitbytes.h"

using namespace kitbytes;

namespace {

// Installs the program's kit handler for one test and puts back the old one.
class KitHandler : public ::testing::Test {
 protected:
  // Keeps the handler that was in force, so TearDown can put it back for the tests that follow.
  void SetUp() override { previous_ = OmInstallKitErrorHandler(); }
  void TearDown() override { rwSetErrorHandler(previous_); }

 private:
  RWErrorHandler previous_ = nullptr;
};

// Turns the exception into a number so that the table below can compare it. A handler that returns
// instead of throwing is itself a failure, since code that reported an error would simply carry
// on.
int causeOfHandler(const RWError& err) {
  try {
    OmKitErrorHandler(err);
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_lOsError, -1);
    return e.m_cause;
  } catch (const CMemoryException&) {
    return -100;  // stands for the memory exception
  }
  ADD_FAILURE() << "the handler returned";
  return -200;
}

// The file kind decides, not the error id: Internal with kind 7 gives a file exception, and with
// kind 0 the memory exception. Kinds other than 0 give a file exception, with the generic cause
// for one that has no mapping.
TEST(OmKitErrorHandler, MapsEachKitErrorToItsFrameworkException) {
  struct Case {
    RWErrId id;
    int fileKind;
    int expected;
  };
  const Case cases[] = {
      {RWErrId::Seek, 1, CFileException::badSeek},
      {RWErrId::Read, 2, CFileException::endOfFile},
      {RWErrId::Write, 3, CFileException::diskFull},
      {RWErrId::ObjectLimit, 32, CFileException::lockViolation},
      {RWErrId::Internal, 7, CFileException::generic},  // an unlisted file kind
      {RWErrId::Stream, 0, -100},
      {RWErrId::Ref, 0, -100},
      {RWErrId::Magic, 0, -100},
      {RWErrId::NoCreate, 0, -100},
      {RWErrId::FreeList, 0, -100},
      {RWErrId::Internal, 0, -100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(causeOfHandler(RWError{c.id, c.fileKind, "x"}), c.expected)
        << "kind " << c.fileKind << " id " << static_cast<int>(c.id);
  }
}

TEST_F(KitHandler, KitReportsReachTheProgramAsFrameworkExceptions) {
  try {
    rwReportError(RWErrId::Write);
    FAIL();
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
  }
  EXPECT_THROW(rwReportError(RWErrId::Magic, 1, 2), CMemoryException);
}

TEST_F(KitHandler, UnknownClassInAStreamRaisesTheMemoryException) {
  // 0x4013 names no class: the registry creates nothing for it.
  EXPECT_EQ(getRWFactory().create(0x4013), nullptr);
  // The class id is stored low byte first, so 0x13, 0x40 reads as 0x4013.
  EXPECT_THROW(fromStream({':', 0x13, 0x40, '{', '}'}), CMemoryException);
}

// A null pointer is written as '@' followed by the 16-bit number 0, and reads back as null. Both
// media must return 0 for success.
TEST(ObjectReferences, NullTravelsAsTheNilObjectOnBothMedia) {
  RWMemoryBuf buf;
  {
    // The stream sits in its own block so that it is destroyed before the buffer is inspected.
    RWeostream s(buf);
    EXPECT_EQ(OmSaveObjectToStream(nullptr, s), 0);
  }
  EXPECT_EQ(buf.bytes(), cat(kStreamHeader, {0x40, 0x00, 0x00}));

  RWeistream in(buf);
  int owner = 0;
  // A non-null start value, so that the null found below can only come from the restore. It is
  // never dereferenced.
  RWCollectable* p = reinterpret_cast<RWCollectable*>(&owner);
  EXPECT_EQ(OmRestoreObjectFromStream(&owner, in, &p), 0);
  EXPECT_EQ(p, nullptr);

  TempFile t;
  {
    RWFile f(t.path(), "wb+");
    EXPECT_EQ(OmSaveObjectToFile(nullptr, f), 0);
  }
  EXPECT_EQ(t.read(), (Bytes{0x88, 0x88, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
  RWFile f(t.path(), "rb");
  p = reinterpret_cast<RWCollectable*>(&owner);
  EXPECT_EQ(OmRestoreObjectFromFile(&owner, f, &p), 0);
  EXPECT_EQ(p, nullptr);
}

TEST(ObjectReferences, AnObjectRoundTripsThroughBothMedia) {
  const RWCollectableInt seven(7);
  int owner = 0;

  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    OmSaveObjectToStream(&seven, s);
  }
  RWeistream in(buf);
  RWCollectable* p = nullptr;
  EXPECT_EQ(OmRestoreObjectFromStream(&owner, in, &p), 0);
  // The restored object belongs to the caller, so it is taken over at once and freed even if a
  // later assertion ends the test.
  std::unique_ptr<RWCollectable> got(p);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->isEqual(&seven));

  TempFile t;
  {
    RWFile f(t.path(), "wb+");
    EXPECT_EQ(OmSaveObjectToFile(&seven, f), 0);
  }
  RWFile f(t.path(), "rb");
  p = nullptr;
  EXPECT_EQ(OmRestoreObjectFromFile(&owner, f, &p), 0);
  got.reset(p);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->isEqual(&seven));
}

// A null owner makes the restore return 0 without touching the pointer or the stream. The second
// call, on the same stream with an owner, therefore still finds the nil reference.
TEST(ObjectReferences, WithoutAnOwnerNothingIsRead) {
  RWMemoryBuf buf(cat(kStreamHeader, {0x40, 0x00, 0x00}));
  RWeistream in(buf);
  int marker = 0;
  RWCollectable* p = reinterpret_cast<RWCollectable*>(&marker);
  EXPECT_EQ(OmRestoreObjectFromStream(nullptr, in, &p), 0);
  EXPECT_EQ(p, reinterpret_cast<RWCollectable*>(&marker));
  // The reference is still there for the next reader.
  int owner = 0;
  EXPECT_EQ(OmRestoreObjectFromStream(&owner, in, &p), 0);
  EXPECT_EQ(p, nullptr);
}

TEST(ObjectReferences, AReadThatYieldsNothingLeavesThePointerAndReportsTheState) {
  RWMemoryBuf buf(kStreamHeader);  // nothing after the header
  RWeistream in(buf);
  int owner = 0;
  int marker = 0;
  RWCollectable* p = reinterpret_cast<RWCollectable*>(&marker);
  // Reading past the end gives a nonzero state; the marker pointer shows that the caller's value
  // survives a failed read.
  EXPECT_NE(OmRestoreObjectFromStream(&owner, in, &p), 0);
  EXPECT_EQ(p, reinterpret_cast<RWCollectable*>(&marker));
}

// An object that holds two owned references, read with the owned-reference
// helper.
class Holder : public RWCollectable {
 public:
  // Deletes both members, so the two must never point to the same object; this is why the
  // owned-reference helper has to refuse references to objects already read.
  ~Holder() override {
    delete a;
    delete b;
  }
  RWClassID isA() const override { return 0x7e01; }
  void saveGuts(RWvostream& s) const override {
    OmSaveObjectToStream(a, s);
    OmSaveObjectToStream(b, s);
  }
  void restoreGuts(RWvistream& s) override {
    // Must read in the order in which saveGuts writes: a first, then b.
    a = OmRestoreOwnedObject<RWCollectableInt>(s, CFileException::generic);
    b = OmRestoreOwnedObject<RWCollectableInt>(s, CFileException::generic);
  }
  using RWCollectable::restoreGuts;
  using RWCollectable::saveGuts;
  RWCollectableInt* a = nullptr;
  RWCollectableInt* b = nullptr;
};

// Adds Holder to the class registry under 0x7e01, the id its isA returns, so that streams can
// create one. TearDown undoes the steps in reverse order.
class OwnedReferences : public KitHandler {
 protected:
  void SetUp() override {
    KitHandler::SetUp();
    getRWFactory().addFunction(rwCreate<Holder>, 0x7e01);
  }
  void TearDown() override {
    getRWFactory().removeFunction(0x7e01);
    KitHandler::TearDown();
  }
};

TEST_F(OwnedReferences, NewObjectsAndNilAreTaken) {
  // Bytes 0x01, 0x7e name the Holder; inside its braces comes a new object of class 0x800a with
  // value 5 for a, then '@' with number 0, which leaves b null.
  auto h = as<Holder>(fromStream({':', 0x01, 0x7e, '{', ':', 0x0a, 0x80, '{', 0x05, 0x00, '}',
                                  '@', 0x00, 0x00, '}'}));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->a, nullptr);
  EXPECT_EQ(h->a->value(), 5);
  EXPECT_EQ(h->b, nullptr);
}

TEST_F(OwnedReferences, ABackReferenceIsRefusedSoNothingIsOwnedTwice) {
  // b names object 2, which a already owns.
  try {
    // Objects are numbered in the order they appear: the holder is 1 and the integer in a is 2, so
    // '@' 2 would make b share it.
    fromStream({':', 0x01, 0x7e, '{', ':', 0x0a, 0x80, '{', 0x05, 0x00, '}', '@', 0x02, 0x00, '}'});
    FAIL();
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::generic);
  }
  // A reference to the holder itself.
  EXPECT_THROW(fromStream({':', 0x01, 0x7e, '{', '@', 0x01, 0x00, '@', 0x00, 0x00, '}'}),
               CFileException);
}

TEST_F(OwnedReferences, AnObjectOfAnotherClassIsRefused) {
  // The first member is a complete object, but of class 0x800b where the helper wants the integer
  // class 0x800a.
  EXPECT_THROW(fromStream({':', 0x01, 0x7e, '{', ':', 0x0b, 0x80, '{', 0x01, 0x00, 0x01, 0x00, 'x',
                           '}', '@', 0x00, 0x00, '}'}),
               CFileException);
}

TEST(FileVersion, IsTheCurrentLayoutUntilSetAndBelongsToTheTask) {
  EXPECT_EQ(kOmFileVersion, 0xEDCBA0AEu);
  EXPECT_EQ(kOmFileVersionOld, 0xEDCBA0AAu);
  EXPECT_EQ(OmFileVersion(), kOmFileVersion);
  OmFileVersion() = kOmFileVersionOld;
  std::uint32_t other = 0;
  // Joined before the value is compared, so the other thread has finished writing it. It still
  // sees the default although this thread has changed its own.
  std::thread([&] { other = OmFileVersion(); }).join();
  EXPECT_EQ(other, kOmFileVersion);
  EXPECT_EQ(OmFileVersion(), kOmFileVersionOld);
  // The setting stays with this thread, so later tests would otherwise run with the old version.
  OmFileVersion() = kOmFileVersion;
}

}  // namespace
