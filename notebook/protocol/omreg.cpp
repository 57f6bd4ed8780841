// Registers the object manager's collectable classes with the class factory
// for the program's lifetime.
#include "notebook/protocol/message.h"

extern "C" const int nbProtocolClassAnchor = 0;

namespace {

const RWClassRegistrars<CCMESSAGE, CCOMMESSAGE, CCHIMESSAGE> kRegistrars;

}  // namespace
