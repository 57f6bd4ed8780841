// What the dumper shows of a restored object: its own fields as text and
// the objects it points to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/rwcollect.h"
#include "tools/nbdump/graphwalk.h"

struct NbField {
  std::string name;
  std::string value;
};

struct NbObjectView {
  std::vector<NbField> fields;
  std::vector<NbChild> children;  // as nbChildren gives them
};

// The fields and nested objects of the classes the dumper knows; an
// unknown class gives an empty view.
NbObjectView nbDescribe(const RWCollectable& obj);

// Run-time name of a class id; empty when the id names no class.
std::string_view nbClassName(RWClassID id);

// A string as a quoted literal; bytes outside printable ASCII as \xNN.
std::string nbQuote(std::string_view s);
