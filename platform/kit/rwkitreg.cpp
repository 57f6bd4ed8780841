// Registers the kit's own classes with the class registry.
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"

extern "C" {
int rwKitClassAnchor = 0;
}

namespace {

const RWClassRegistrars<RWCollectableAssociation, RWCollectableInt, RWCollectableString,
                        RWCollectableTime, RWDlistCollectables, RWHashDictionary, RWOrdered,
                        RWSlistCollectables, RWCollectableIDAssociation>
    kRegistered;

}  // namespace
