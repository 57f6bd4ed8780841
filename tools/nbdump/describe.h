// What the dumper shows of a restored object: its own fields as text and
// the objects it points to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/model/graphwalk.h"
#include "platform/kit/rwcollect.h"

struct NbField {
  std::string name;
  std::string value;
  // Listed after this many of the object's children, so that the listing
  // keeps the order in which the object stores its fields.
  std::size_t afterChildren = 0;
};

struct NbObjectView {
  std::vector<NbField> fields;
  // The objects the object stores, in its stored order: as nbChildren gives
  // them, except that a meeting and a page also show their current page or
  // annotation (a reference) and a meeting leaves out its blob dictionary,
  // which it does not store.
  std::vector<NbChild> children;
};

// The fields and nested objects of the classes the dumper knows; an
// unknown class gives an empty view.
NbObjectView nbDescribe(const RWCollectable& obj);

// Run-time name of a class id; empty when the id names no class.
std::string_view nbClassName(RWClassID id);

// A string as a quoted literal; bytes outside printable ASCII as \xNN.
std::string nbQuote(std::string_view s);
