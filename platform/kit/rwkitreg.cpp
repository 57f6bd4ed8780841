// Registers the kit's own classes with the class registry.
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"

extern "C" {
int rwKitClassAnchor = 0;
}

namespace {

const RWClassRegistrar regAssociation(kRWCollectableAssociation, rwCreate<RWCollectableAssociation>);
const RWClassRegistrar regInt(kRWCollectableInt, rwCreate<RWCollectableInt>);
const RWClassRegistrar regString(kRWCollectableString, rwCreate<RWCollectableString>);
const RWClassRegistrar regTime(kRWCollectableTime, rwCreate<RWCollectableTime>);
const RWClassRegistrar regDlist(kRWDlistCollectables, rwCreate<RWDlistCollectables>);
const RWClassRegistrar regHashDictionary(kRWHashDictionary, rwCreate<RWHashDictionary>);
const RWClassRegistrar regOrdered(kRWOrdered, rwCreate<RWOrdered>);
const RWClassRegistrar regSlist(kRWSlistCollectables, rwCreate<RWSlistCollectables>);
const RWClassRegistrar regIDAssociation(kRWCollectableIDAssociation, rwCreate<RWCollectableIDAssociation>);

}  // namespace
