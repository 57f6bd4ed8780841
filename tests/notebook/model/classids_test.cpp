/*
 * Checks class ids by their names, by whether the factory creates an object for them, and by how
 * reading a stored object fails when the factory has no class for its id.
 */
#include "notebook/model/classids.h"

#include "tests/notebook/model/modeltest.h"

namespace {

TEST(ClassIds, NamesFollowTheListPositions) {
  EXPECT_EQ(kCCMEETING, 0x4006);
  EXPECT_EQ(kCCEDITCOMMAND, 0x4046);
  EXPECT_STREQ(CcClassName(0x4001), "CCADDRESS_UNUSED");
  EXPECT_STREQ(CcClassName(kCCOBJECTID), "CCOBJECTID");
  EXPECT_STREQ(CcClassName(0x4051), "CCSHAREMESSAGE");
  // A gap inside the range: 0x4052 has no name, yet 0x4053 after it keeps its place.
  EXPECT_EQ(CcClassName(0x4052), nullptr);
  EXPECT_STREQ(CcClassName(0x4053), "CCAPPFEATURE");
  EXPECT_STREQ(CcClassName(0x4054), "CCADDBLOBFILETRANSFERMESSAGE");
  EXPECT_EQ(CcClassName(0x4000), nullptr);
  EXPECT_EQ(CcClassName(0x4055), nullptr);
}

TEST(ClassIds, TheModelsClassesAreRegisteredAndReservedIdsAreNot) {
  for (RWClassID id : {kCCPARTICIPANT, kCCPERSON, kCCOBJECTID, kCCOSTATE, kCCEDITCOMMAND,
                       kCCADDPOINTSEDITCOMMAND, kCCAPPFEATURE}) {
    std::unique_ptr<RWCollectable> p(getRWFactory().create(id));
    ASSERT_NE(p, nullptr) << CcClassName(id);
    EXPECT_EQ(p->isA(), id) << CcClassName(id);
  }
  // A name does not make an id creatable: 0x4001 has one, yet the factory returns null.
  for (RWClassID id : {0x4001, 0x4009, 0x400b, 0x400e, 0x4012, 0x4013, 0x401b, 0x402e, 0x4030,
                       0x4049, 0x4052}) {
    EXPECT_EQ(getRWFactory().create(id), nullptr) << std::hex << id;
  }
}

TEST(ClassIds, AStoredObjectOfAReservedIdIsAnUnknownClass) {
  // 0x13, 0x40 is id 0x4013, low byte first, one of those refused above.
  EXPECT_THROW(kitbytes::fromStream({':', 0x13, 0x40, '{', '}'}), CMemoryException);
  EXPECT_THROW(kitbytes::fromFile({0x13, 0x40}), CMemoryException);
}

}  // namespace
