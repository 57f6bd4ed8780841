// Registers the document model's classes with the class registry.
#include "notebook/base/cfeature.h"
#include "notebook/model/annot.h"
#include "notebook/model/blob.h"
#include "notebook/model/cblob.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/lineann.h"
#include "notebook/model/multiann.h"
#include "notebook/model/oannotat.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/model/rectann.h"
#include "notebook/model/textann.h"
#include "notebook/model/undo.h"

#include <string_view>

extern "C" {
// An external name with C linkage. kRegistered sits in an unnamed namespace and cannot be named
// from elsewhere, so a reference to this symbol is a way to make a linker take this object,
// registrars included, out of a static library.
int nbModelClassAnchor = 0;
}

static_assert(kCCAPPFEATURE == CCAPPFEATURE::kClassId);

namespace {

// Each class's id names it in the class table (the dumper's run-time names).
template <class... T>
constexpr bool NamesMatch() {
  // The null test must come first, since a string_view cannot be built from a null pointer.
  return ((CcClassName(T::kClassId) != nullptr &&
           std::string_view(CcClassName(T::kClassId)) == T::kClassName) &&
          ...);
}

template <class... T>
struct ModelClasses {
  // Checked when the template is instantiated, so a mismatched id stops the build.
  static_assert(NamesMatch<T...>(), "a class's id is not its name's in the class table");
  RWClassRegistrars<T...> registrars;
};

// Constructing this object runs the registrars. A new model class has to be added to the list.
const ModelClasses<CCPARTICIPANT, CCPERSON, CCOBJECTID, CCOSTATE, CCEDITCOMMAND,
                   CCADDPOINTSEDITCOMMAND, CCANNOTATION, CCRECTANNOTATION, CCELLIPSEANNOTATION,
                   CCMULTIANNOTATION, CCPAGE, CCMEETING, CCUNDOACTION, CCUNDODELETEPAGE,
                   CCUNDODELETEANNOTATION, CCDRAWANNOTATION, CCLINEANNOTATION, CCBLOB, CCTEXTANNOTATION,
                   CCCACHABLEBLOB, CCFILEANNOTATION, CCFILEBLOB, CCGRAPHICANNOTATION, CCOLEANNOTATION>
    kRegistered;
// CCAPPFEATURE is not in the list above, so its name is checked separately.
static_assert(NamesMatch<CCAPPFEATURE>());

}  // namespace
