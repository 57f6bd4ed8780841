// Registers the document model's classes with the class registry.
#include "notebook/model/annot.h"
#include "notebook/model/blob.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/model/undo.h"
#include "notebook/model/classids.h"
#include "notebook/model/drawann.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/lineann.h"
#include "notebook/model/multiann.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/model/person.h"
#include "notebook/protocol/cfeature.h"

extern "C" {
int nbModelClassAnchor = 0;
}

static_assert(kCCAPPFEATURE == CCAPPFEATURE::kClassId);

namespace {

const RWClassRegistrar kRegistrars[] = {
    {kCCPARTICIPANT, rwCreate<CCPARTICIPANT>},
    {kCCPERSON, rwCreate<CCPERSON>},
    {kCCOBJECTID, rwCreate<CCOBJECTID>},
    {kCCOSTATE, rwCreate<CCOSTATE>},
    {kCCEDITCOMMAND, rwCreate<CCEDITCOMMAND>},
    {kCCADDPOINTSEDITCOMMAND, rwCreate<CCADDPOINTSEDITCOMMAND>},
    {kCCANNOTATION, rwCreate<CCANNOTATION>},
    {kCCRECTANNOTATION, rwCreate<CCRECTANNOTATION>},
    {kCCELLIPSEANNOTATION, rwCreate<CCELLIPSEANNOTATION>},
    {kCCMULTIANNOTATION, rwCreate<CCMULTIANNOTATION>},
    {kCCPAGE, rwCreate<CCPAGE>},
    {kCCMEETING, rwCreate<CCMEETING>},
    {kCCUNDOACTION, rwCreate<CCUNDOACTION>},
    {kCCUNDODELETEPAGE, rwCreate<CCUNDODELETEPAGE>},
    {kCCUNDODELETEANNOTATION, rwCreate<CCUNDODELETEANNOTATION>},
    {kCCDRAWANNOTATION, rwCreate<CCDRAWANNOTATION>},
    {kCCLINEANNOTATION, rwCreate<CCLINEANNOTATION>},
    {kCCBLOB, rwCreate<CCBLOB>},
    {kCCCACHABLEBLOB, rwCreate<CCCACHABLEBLOB>},
};

}  // namespace
