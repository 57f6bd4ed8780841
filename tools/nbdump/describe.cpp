/*
 * Turns one object into a view for display: its own values as named text fields, and the objects
 * it leads to as children. nbDescribe picks the describer by dynamic_cast, testing for meetings
 * and pages first because they put together their own child lists. Other objects get fields from
 * the kit or the model describers and children from nbChildren. nbDescribe does not call itself,
 * so going down to the children is left to the caller.
 */
#include "tools/nbdump/describe.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "notebook/base/cfeature.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"

namespace {

// digits is a least width filled with zeros, not a limit: hex(0x2a, 8) gives 0x0000002a, and a
// value that needs more digits is still shown whole.
std::string hex(std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.*x", digits, static_cast<unsigned>(v));
  return buf;
}

std::string num(long long v) { return std::to_string(v); }

std::string pointText(EditPoint p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d, %d)", p.x, p.y);
  return buf;
}

// Seconds since 1901-01-01 GMT as a UTC date and time.
std::string utcText(std::uint32_t seconds) {
  // Both sides are widened to signed 64 bits before the subtraction, so a time before 1970 turns
  // negative instead of wrapping into the far future: 0 seconds shows as 1901-01-01 00:00:00 UTC.
  std::time_t t = static_cast<std::time_t>(static_cast<long long>(seconds) -
                                           static_cast<long long>(RWTime::kUnixOffset));
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

using Fields = std::vector<NbField>;

// The result tells whether obj is of a kit class known here, not whether a field was added: an
// association adds none but gives true, which keeps nbDescribe from trying the model classes.
bool describeKit(const RWCollectable& obj, Fields& f) {
  if (auto* i = dynamic_cast<const RWCollectableInt*>(&obj)) {
    f.push_back({"value", num(i->value())});
  } else if (auto* s = dynamic_cast<const RWCollectableString*>(&obj)) {
    f.push_back({"value", nbQuote(s->str())});
  } else if (auto* t = dynamic_cast<const RWCollectableTime*>(&obj)) {
    f.push_back({"seconds", num(t->seconds()) + " (" + utcText(t->seconds()) + ")"});
  } else if (auto* c = dynamic_cast<const RWCollection*>(&obj)) {
    f.push_back({"entries", num(static_cast<long long>(c->entries()))});
  } else {
    return dynamic_cast<const RWCollectableAssociation*>(&obj) != nullptr;
  }
  return true;
}

void describeObjectId(const CCOBJECTID& id, Fields& f) {
  char text[32];
  f.push_back({"version", num(id.GetVersion())});
  f.push_back({"time", hex(id.GetTime(), 8)});
  f.push_back({"random", hex(id.GetRandom(), 8)});
  f.push_back({"text", id.GetText(text, sizeof text)});
}

std::string flagsText(std::uint16_t flags) {
  static constexpr std::pair<std::uint16_t, const char*> kNames[] = {
      {CCPARTICIPANT::kPresent, "present"},
      {CCPARTICIPANT::kInDistribution, "in distribution"},
      {CCPARTICIPANT::kArbitrator, "arbitrator"},
      {CCPARTICIPANT::kArbitrationCandidate, "arbitration candidate"},
      {CCPARTICIPANT::kArbitrationAcked, "arbitration acknowledged"},
      {CCPARTICIPANT::kMerged, "merged"},
  };
  std::string names;
  for (auto [bit, name] : kNames)
    if (flags & bit) names += (names.empty() ? "" : ", ") + std::string(name);
  // Bits without a name show in the hex number alone, and 0 gives just 0x0000 with no brackets.
  return hex(flags, 4) + (names.empty() ? "" : " (" + names + ")");
}

// A participant gets two version fields, its own first and then the one read through the CCPERSON
// reference. The cast is made twice because the participant's fields lie on both sides of the
// person's.
void describePerson(const CCPERSON& p, Fields& f) {
  if (auto* q = dynamic_cast<const CCPARTICIPANT*>(&p)) f.push_back({"version", num(q->GetVersion())});
  f.push_back({"person version", num(p.GetVersion())});
  f.push_back({"first name", nbQuote(p.GetFirstName().str())});
  f.push_back({"last name", nbQuote(p.GetLastName().str())});
  f.push_back({"full name", nbQuote(p.GetFullName().str())});
  if (auto* q = dynamic_cast<const CCPARTICIPANT*>(&p)) {
    f.push_back({"flags", flagsText(q->GetFlags())});
    f.push_back({"conference id", hex(q->GetId(), 8)});
    f.push_back({"current page", num(q->GetCurrentPage())});
    f.push_back({"percent complete", num(q->GetPercentComplete())});
  }
}

// Reads all operands into zeroed locals, then shows those that the kind uses. A kind not listed
// adds nothing here, but describeCommand has already shown its number.
void describeOperands(const CCEDITCOMMAND& c, Fields& f) {
  std::uint16_t w1 = 0, w2 = 0;
  std::uint32_t l = 0;
  EditPoint p1, p2;
  c.GetWords(&w1, &w2);
  c.GetLong(&l);
  c.GetPoints(&p1, &p2);
  switch (c.GetKind()) {
    case CCEDITCOMMAND::kWord: f.push_back({"word", num(w1)}); break;
    case CCEDITCOMMAND::kWords: f.push_back({"words", num(w1) + ", " + num(w2)}); break;
    case CCEDITCOMMAND::kWordAndPoint:
      f.push_back({"word", num(w1)});
      f.push_back({"point", pointText(p1)});
      break;
    case CCEDITCOMMAND::kLong: f.push_back({"long", hex(l, 8)}); break;
    case CCEDITCOMMAND::kPoint: f.push_back({"point", pointText(p1)}); break;
    case CCEDITCOMMAND::kPoints: f.push_back({"points", pointText(p1) + " " + pointText(p2)}); break;
    default: break;
  }
}

// The run's points, read from a copy so that the command keeps its reading
// position.
void describePoints(const CCADDPOINTSEDITCOMMAND& c, Fields& f) {
  f.push_back({"steps", num(c.GetStepCount())});
  std::unique_ptr<RWCollectable> dup(c.copy());
  auto* run = dynamic_cast<CCADDPOINTSEDITCOMMAND*>(dup.get());
  EditPoint start;
  c.GetPoint(&start);
  // A run with no steps, a default start and index -1 shows its step count alone. If one of the
  // three differs, the start is shown even when no step follows.
  if (!run || (c.GetStepCount() == 0 && start == EditPoint{} && c.GetIndex() == -1)) return;
  // StartReading comes before NextPoint and gives the start, which is no step: 2 steps make three
  // points.
  std::string points = pointText(run->StartReading());
  for (std::uint16_t i = 0; i < c.GetStepCount(); ++i) {
    EditPoint p;
    run->NextPoint(&p);
    points += ' ';
    points += pointText(p);
  }
  f.push_back({"points", points});
}

void describeCommand(const CCEDITCOMMAND& c, Fields& f) {
  f.push_back({"version", num(c.GetVersion())});
  f.push_back({"code", num(c.GetCode())});
  // A run of points is a CCEDITCOMMAND too, so it is caught before the general case and shows its
  // steps in place of kind and operands.
  if (auto* run = dynamic_cast<const CCADDPOINTSEDITCOMMAND*>(&c)) {
    describePoints(*run, f);
    return;
  }
  f.push_back({"kind", num(c.GetKind())});
  describeOperands(c, f);
}

void describeFeatures(const CCAPPFEATURE& s, Fields& f) {
  f.push_back({"version", num(s.GetVersion())});
  f.push_back({"creator", num(s.GetCreator())});
}

// Fields in stored order: version, conference time, id, stamp, pages by id,
// pages, current page (only when there are pages), name.
void describeMeeting(const CCMEETING& m, NbObjectView& v) {
  v.fields.push_back({"version", num(m.GetVersion())});
  v.fields.push_back({"stamp", hex(m.GetStamp(), 8), 2});
  v.children = {{"time", m.GetConferenceTime(), NbEdge::Ref},
                {"id", m.GetId(), NbEdge::Ref},
                {"pages by id", m.GetPageDictionary(), NbEdge::Ref},
                {"pages", m.GetList(), NbEdge::Ref}};
  if (m.GetCount() > 0) v.children.push_back({"current page", m.GetCurrentPage(), NbEdge::Ref});
  v.children.push_back({"name", m.GetName(), NbEdge::Ref});
}

// Fields in stored order: version, annotation count (as stored), owner,
// title, attached object, id, annotations, annotations by id, current
// annotation (only when there are annotations).
void describePage(const CCPAGE& p, NbObjectView& v) {
  v.fields.push_back({"version", num(p.GetVersion())});
  v.fields.push_back({"annotation count", num(p.GetStoredCount())});
  v.fields.push_back({"owner", num(p.GetOwner())});
  v.fields.push_back({"title", nbQuote(p.GetTitle().str())});
  // This replaces the whole list, so the current annotation has to be added after it.
  v.children = nbChildren(p);
  if (p.GetCount() > 0) v.children.push_back({"current annotation", p.GetCurrentAnnotation(), NbEdge::Ref});
}

bool describeModel(const RWCollectable& obj, Fields& f) {
  if (auto* id = dynamic_cast<const CCOBJECTID*>(&obj)) {
    describeObjectId(*id, f);
  } else if (auto* p = dynamic_cast<const CCPERSON*>(&obj)) {
    describePerson(*p, f);
  } else if (auto* c = dynamic_cast<const CCEDITCOMMAND*>(&obj)) {
    describeCommand(*c, f);
  } else if (auto* s = dynamic_cast<const CCAPPFEATURE*>(&obj)) {
    describeFeatures(*s, f);
  } else {
    return false;
  }
  return true;
}

struct NamedId {
  RWClassID id;
  std::string_view name;
};

constexpr NamedId kKitNames[] = {
    {kRWCollectable, "RWCollectable"},
    {kRWCollectableAssociation, "RWCollectableAssociation"},
    {kRWCollectableInt, "RWCollectableInt"},
    {kRWCollectableString, "RWCollectableString"},
    {kRWCollectableTime, "RWCollectableTime"},
    {kRWDlistCollectables, "RWDlistCollectables"},
    {kRWHashDictionary, "RWHashDictionary"},
    {kRWOrdered, "RWOrdered"},
    {kRWSlistCollectables, "RWSlistCollectables"},
    {kRWCollectableIDAssociation, "RWCollectableIDAssociation"},
};

}  // namespace

NbObjectView nbDescribe(const RWCollectable& obj) {
  NbObjectView v;
  if (auto* m = dynamic_cast<const CCMEETING*>(&obj)) {
    describeMeeting(*m, v);
  } else if (auto* p = dynamic_cast<const CCPAGE*>(&obj)) {
    describePage(*p, v);
  } else {
    // The model classes are tried only when obj is no kit class. If describeModel does not know it
    // either, the view has no fields, but its children are still listed.
    if (!describeKit(obj, v.fields)) describeModel(obj, v.fields);
    v.children = nbChildren(obj);
  }
  return v;
}

// An id found neither among the model names nor in the kit table gives an empty view, which a
// caller has to expect. The kit names are literals, so a view of one stays valid.
std::string_view nbClassName(RWClassID id) {
  if (const char* name = CcClassName(id)) return name;
  for (const NamedId& n : kKitNames)
    if (n.id == id) return n.name;
  return {};
}

// The result is printable ASCII on one line whatever s holds: the three bytes a, quote and newline
// come out as "a\"\x0a".
std::string nbQuote(std::string_view s) {
  std::string out = "\"";
  // The bytes are taken as unsigned because a negative char would be widened with its sign: 0xe9
  // would come out as \xfffff, cut to fit buf, instead of \xe9.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  out += '"';
  return out;
}
