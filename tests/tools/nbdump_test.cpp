// The dumper on the sample files (golden listings) and on malformed input.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "platform/kit/rwkitobj.h"
#include "tests/common/bytes.h"
#include "tests/common/meetingbytes.h"
#include "tests/notebook/base/kitbytes.h"
#include "tools/nbdump/dump.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const char* name) {
  std::ifstream in(std::string(MD_FIXTURES) + "/tools/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Result {
  int rc;
  std::string out;
  std::string err;
};

Result dump(const Bytes& b) {
  std::ostringstream out, err;
  int rc = nbDump(b, out, err);
  return {rc, out.str(), err.str()};
}

using mdtest::SetLe32;

constexpr std::size_t kHeaderAt = 278;  // the sample's header block
constexpr std::size_t kGraphAt = 342;   // the sample's end of data

const char* const kSampleVs = R"(value stream: little-endian
#1 CCPARTICIPANT 0x4008
  version: 2
  person version: 2
  first name: "Ada"
  last name: "Lovelace"
  full name: "Ada Lovelace"
  flags: 0x0001 (present)
  conference id: 0x00010002
  current page: 0
  percent complete: 100
  features: #2 CCAPPFEATURE 0x4053
    version: 1
    creator: 1
    list: #3 RWDlistCollectables 0x8010
      entries: 4
      [0]: #4 RWCollectableInt 0x800a
        value: 1
      [1]: #5 RWCollectableInt 0x800a
        value: 4
      [2]: #6 RWCollectableInt 0x800a
        value: 5
      [3]: #7 RWCollectableInt 0x800a
        value: 3
#1 CCADDPOINTSEDITCOMMAND 0x4047
  version: 1
  code: 6
  steps: 3
  points: (100, 200) (103, 198) (110, 190) (237, 63)
#1 RWOrdered 0x8028
  entries: 4
  [0]: #2 CCOBJECTID 0x400c
    version: 1
    time: 0x5f5e1000
    random: 0x12ab34cd
    text: 12ab34cd_5f5e1000
  [1]: -> #2 CCOBJECTID 0x400c
  [2]: #3 RWCollectableString 0x800b
    value: "Page 1"
  [3]: #4 RWCollectableInt 0x800a
    value: -2
)";

const char* const kSampleMtg = R"(meeting-format file: 412 bytes, header block at 278
  version: 0xedcba0ae (current)
  kind: 0 (meeting)
  file manager: start of data 278, end of data 342, node size 264
#1 RWOrdered 0x8028
  entries: 4
  [0]: #2 CCOBJECTID 0x400c
    version: 1
    time: 0x5f5e1000
    random: 0x12ab34cd
    text: 12ab34cd_5f5e1000
  [1]: #3 RWCollectableTime 0x800c
    seconds: 3755289600 (2020-01-01 00:00:00 UTC)
  [2]: #4 CCOSTATE 0x400f
  [3]: #5 RWHashDictionary 0x8022
    entries: 2
    [0]: #6 RWCollectableAssociation 0x8008
      key: -> #2 CCOBJECTID 0x400c
      value: #7 RWCollectableString 0x800b
        value: "Page 1"
    [1]: #8 RWCollectableAssociation 0x8008
      key: #9 CCOBJECTID 0x400c
        version: 1
        time: 0x5f5e1001
        random: 0x12ab34ce
        text: 12ab34ce_5f5e1001
      value: #10 RWCollectableString 0x800b
        value: "Page 2"
)";

TEST(NbDump, SampleFilesGiveTheGoldenListings) {
  for (auto [name, golden] : {std::pair{"sample.vs", kSampleVs}, std::pair{"sample.mtg", kSampleMtg}}) {
    Result r = dump(fixture(name));
    EXPECT_EQ(r.rc, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, golden) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

// The older layout's id has no version byte: the halves only line up when
// the file's version is in force while the graph is read.
TEST(NbDump, OlderMeetingFileIsReadInItsOwnLayout) {
  Bytes b = fixture("sample.mtg");
  b.resize(kGraphAt);
  SetLe32(b, kHeaderAt + 4, kOmFileVersionOld);
  const Bytes graph = {0x88, 0x88, 0x00, 0x00, 0x0c, 0x40, 0x78, 0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89};
  b.insert(b.end(), graph.begin(), graph.end());
  Result r = dump(b);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("version: 0xedcba0aa (older layout)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text: 89abcdef_12345678"), std::string::npos) << r.out;
  EXPECT_EQ(CObjectManager::FileVersion(), kOmFileVersion);
}

TEST(NbDump, SwapFileShowsItsHeaderOnly) {
  Bytes b = fixture("sample.mtg");
  SetLe32(b, kHeaderAt + 4, 0xFFFFFFFF);
  SetLe32(b, kHeaderAt + 8, 1);
  Result r = dump(b);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("kind: 1 (blob-cache swap file)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("#1"), std::string::npos) << r.out;
}

// A collection that refers to an object that another object owns: the
// dumper shows the reference and frees the object once (the sanitizers
// catch a second delete).
TEST(NbDump, ReferenceToAnOwnedObjectIsFreedOnce) {
  const Bytes b = {'e',  's',  1,    1,    2,    2,    4,    2,    2,              // header
                   ':',  0x28, 0x80, '{',  2,    0,                                // ordered, 2 items
                   ':',  0x53, 0x40, '{',  1,    1,    0,    0,    0,    0,        // feature set
                   ':',  0x10, 0x80, '{',  1,    0,                                // its list
                   ':',  0x0a, 0x80, '{',  4,    0,    '}',  '}',  '}',            // feature 4
                   '@',  3,    0,    '}'};                                         // the list again
  Result r = dump(b);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("  [1]: -> #3 RWDlistCollectables 0x8010\n"), std::string::npos) << r.out;
}

struct BadCase {
  const char* name;
  Bytes bytes;
  const char* message;  // part of the one line on err
};

Bytes patched(const char* file, std::size_t at, std::uint32_t v) {
  Bytes b = fixture(file);
  SetLe32(b, at, v);
  return b;
}

Bytes cut(const char* file, std::size_t n) {
  Bytes b = fixture(file);
  b.resize(n);
  return b;
}

Bytes stream(Bytes body) {
  const Bytes header = {'e', 's', 1, 1, 2, 2, 4, 2, 2};
  body.insert(body.begin(), header.begin(), header.end());
  return body;
}

TEST(NbDump, MalformedInputGivesAMessageAndFailure) {
  const BadCase cases[] = {
      {"empty", {}, "too short"},
      {"garbage", {0x13, 0x37, 0x42, 0x00, 0x99, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "lies outside the file"},
      {"stream header cut", {'e', 's', 1, 1}, "[STREAM]"},
      {"stream cut in a person", cut("sample.vs", 40), "truncated"},
      {"stream cut in a list", cut("sample.vs", 130), "truncated"},
      {"bad object tag", stream({'X'}), "bad object tag"},
      {"no brace after the id", stream({':', 0x0c, 0x40, '('}), "bad object tag"},
      {"unknown class id", stream({':', 0xff, 0x7f, '{', '}'}), "no create function for class with ID 32767 (0x7fff)"},
      {"reserved class id", stream({':', 0x13, 0x40, '{', '}'}), "(0x4013)"},
      {"reference not yet read", stream({'@', 5, 0}), "[REF]"},
      {"header magic", patched("sample.mtg", kHeaderAt, 0x12345678), "header magic 0x12345678"},
      {"second header magic", patched("sample.mtg", kHeaderAt + 60, 0), "header magic"},
      {"header block outside", patched("sample.mtg", 0, 400), "lies outside the file"},
      {"nothing allocated", patched("sample.mtg", 0, 0xFFFFFFFF), "no block was ever allocated"},
      {"newer version", patched("sample.mtg", kHeaderAt + 4, 0xEDCBA0AF), "newer"},
      {"obsolete version", patched("sample.mtg", kHeaderAt + 4, 0xEDCBA0AB), "obsolete"},
      {"unknown kind", patched("sample.mtg", kHeaderAt + 8, 7), "unknown file kind"},
      {"free-list marker", patched("sample.mtg", 10, 0x9999), "[MAGIC]"},
      {"end of data outside", patched("sample.mtg", 4, 5000), "no object graph"},
      {"graph magic", patched("sample.mtg", kGraphAt, 0x7777), "[MAGIC] Bad magic number: 30583 (should be 34952)"},
      {"graph cut in the first item", cut("sample.mtg", kGraphAt + 13), "truncated"},
  };
  for (const BadCase& c : cases) {
    Result r = dump(c.bytes);
    EXPECT_EQ(r.rc, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line expected: " << r.err;
  }
}


// ---------------------------------------------------------------- meetings and pages

// A meeting-format file around one graph: the sample's file manager and
// header block, then the graph at the end of data.
Bytes meetingFile(const Bytes& graph) {
  Bytes b = fixture("sample.mtg");
  b.resize(kGraphAt);
  b.insert(b.end(), graph.begin(), graph.end());
  return b;
}

using mdtest::kEmptyMeetingFile;
using mdtest::kEmptyMeetingStream;

// No pages: no current page is stored, and none is listed.
const char* const kEmptyMeetingTree = R"(#1 CCMEETING 0x4006
  version: 1
  time: (null)
  id: (null)
  stamp: 0xedcba0ae
  pages by id: #2 RWHashDictionary 0x8022
    entries: 0
  pages: #3 RWDlistCollectables 0x8010
    entries: 0
  name: #4 RWCollectableString 0x800b
    value: ""
)";

TEST(NbDump, EmptyMeetingInBothForms) {
  Result vs = dump(stream(kEmptyMeetingStream));
  EXPECT_EQ(vs.rc, 0) << vs.err;
  EXPECT_EQ(vs.out, std::string("value stream: little-endian\n") + kEmptyMeetingTree);
  Result mtg = dump(meetingFile(kEmptyMeetingFile));
  EXPECT_EQ(mtg.rc, 0) << mtg.err;
  EXPECT_EQ(mtg.out, std::string(R"(meeting-format file: 373 bytes, header block at 278
  version: 0xedcba0ae (current)
  kind: 0 (meeting)
  file manager: start of data 278, end of data 342, node size 264
)") + kEmptyMeetingTree);
}

// The lines of the object whose header is line `at`: the header, its fields
// and its children's header lines, without what lies deeper.
std::vector<std::string> blockAt(const std::vector<std::string>& lines, std::size_t at) {
  const auto indent = [](const std::string& l) { return l.find_first_not_of(' '); };
  std::vector<std::string> out{lines[at]};
  for (std::size_t i = at + 1; i < lines.size() && indent(lines[i]) > indent(lines[at]); ++i)
    if (indent(lines[i]) == indent(lines[at]) + 2) out.push_back(lines[i].substr(indent(lines[at])));
  out[0] = out[0].substr(indent(out[0]));
  const std::size_t colon = out[0].find(": #");
  if (colon != std::string::npos) out[0] = out[0].substr(colon + 2);  // drop the label
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// "#7" and "-> #7" as "#n": the numbers depend on how much of the
// annotations the dumper lists.
std::string numbersOut(const std::vector<std::string>& block) {
  std::string all;
  for (const std::string& l : block) all += l + '\n';
  return std::regex_replace(all, std::regex("#[0-9]+"), "#n");
}

// The object number of a header or reference line.
std::string numberOf(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("#[0-9]+")) ? m.str() : "?";
}

// Two pages with ids, the second holding a rectangle and an ellipse and
// current, with the ellipse its current annotation; a conference time and
// an id for the meeting.
struct SampleMeeting {
  SampleMeeting() {
    m.Reset();
    m.SetId(new CCOBJECTID(0x11, 0x22));
    m.SetConferenceTime(new RWCollectableTime(3755289600u));
    m.AddPageWithId(new CCPAGE(), new CCOBJECTID(0x1000, 0x2000), nullptr);
    auto* page = new CCPAGE();
    page->SetOwner(1);
    auto* rect = new CCRECTANNOTATION(POINT{10, 10}, 1, 1, 0x0000FF, 2, 13, 1);
    rect->SetObjectId(new CCOBJECTID(0x3000, 0x4000));
    page->AddAnnotation(rect, nullptr);
    auto* ellipse = new CCELLIPSEANNOTATION(POINT{40, 20}, 1, 1, 0xFF0000, 1, 9, 0);
    ellipse->SetObjectId(new CCOBJECTID(0x3001, 0x4001));
    page->AddAnnotation(ellipse, nullptr);
    m.AddPageWithId(page, new CCOBJECTID(0x1001, 0x2001), nullptr);
  }
  ~SampleMeeting() { m.Clear(-1); }
  CCMEETING m;
};

TEST(NbDump, MeetingAndPageFieldsInStoredOrder) {
  SampleMeeting sample;
  const Bytes vs = kitbytes::cat(kitbytes::kStreamHeader, kitbytes::streamBody(&sample.m));
  const Result fromStream = dump(vs);
  const Result fromFile = dump(meetingFile(kitbytes::fileBytes(&sample.m)));
  ASSERT_EQ(fromStream.rc, 0) << fromStream.err;
  ASSERT_EQ(fromFile.rc, 0) << fromFile.err;
  // Both media give the same tree.
  const std::string tree = fromStream.out.substr(fromStream.out.find("#1 "));
  EXPECT_EQ(fromFile.out.substr(fromFile.out.find("#1 ")), tree);

  const std::vector<std::string> lines = splitLines(tree);
  EXPECT_EQ(numbersOut(blockAt(lines, 0)), R"(#n CCMEETING 0x4006
  version: 1
  time: #n RWCollectableTime 0x800c
  id: #n CCOBJECTID 0x400c
  stamp: 0xedcba0ae
  pages by id: #n RWHashDictionary 0x8022
  pages: #n RWDlistCollectables 0x8010
  current page: -> #n CCPAGE 0x4007
  name: #n RWCollectableString 0x800b
)");
  // Pages are listed in full inside the dictionary, where they are stored.
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(": #") != std::string::npos && lines[i].find(" CCPAGE 0x4007") != std::string::npos)
      pages.push_back(i);
  ASSERT_EQ(pages.size(), 2u) << tree;
  std::vector<std::string> blocks;
  for (std::size_t at : pages) blocks.push_back(numbersOut(blockAt(lines, at)));
  const std::string empty = R"(#n CCPAGE 0x4007
  version: 1
  annotation count: 0
  owner: 0
  title: ""
  attached: (null)
  id: -> #n CCOBJECTID 0x400c
  annotations: #n RWDlistCollectables 0x8010
  annotations by id: #n RWHashDictionary 0x8022
)";
  const std::string drawn = R"(#n CCPAGE 0x4007
  version: 1
  annotation count: 2
  owner: 1
  title: ""
  attached: (null)
  id: -> #n CCOBJECTID 0x400c
  annotations: #n RWDlistCollectables 0x8010
  annotations by id: #n RWHashDictionary 0x8022
  current annotation: -> #n CCELLIPSEANNOTATION 0x4020
)";
  // The dictionary's hash order decides which page comes first.
  EXPECT_TRUE((blocks == std::vector<std::string>{empty, drawn}) || (blocks == std::vector<std::string>{drawn, empty}))
      << blocks[0] << blocks[1];
  const std::size_t drawnAt = blocks[0] == drawn ? pages[0] : pages[1];
  const std::size_t emptyAt = blocks[0] == drawn ? pages[1] : pages[0];

  // The references name the objects listed before: the current page is the
  // drawn page, the page list holds both in order, the current annotation
  // is the ellipse of the drawn page's list.
  const auto lineWith = [&](const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return lines[i];
    return std::string();
  };
  EXPECT_EQ(numberOf(lineWith("  current page: ")), numberOf(lines[drawnAt]));
  const std::string list = lineWith("  pages: #");
  const std::size_t listAt = static_cast<std::size_t>(std::find(lines.begin(), lines.end(), list) - lines.begin());
  EXPECT_EQ(numberOf(lineWith("[0]: -> ", listAt)), numberOf(lines[emptyAt]));
  EXPECT_EQ(numberOf(lineWith("[1]: -> ", listAt)), numberOf(lines[drawnAt]));
  EXPECT_EQ(numberOf(lineWith("current annotation: ", drawnAt)), numberOf(lineWith("[1]: #", drawnAt)));
  EXPECT_NE(lineWith("[1]: #", drawnAt).find("CCELLIPSEANNOTATION"), std::string::npos);
  // The blob dictionary is not stored, so it is not listed.
  EXPECT_EQ(tree.find("blobs"), std::string::npos);
}

}  // namespace
