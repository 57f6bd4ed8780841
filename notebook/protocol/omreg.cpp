// Registers the object manager's collectable classes with the class factory
// for the program's lifetime.
#include "notebook/protocol/addpage.h"
#include "notebook/protocol/addpglst.h"
#include "notebook/protocol/chgpage.h"
#include "notebook/protocol/delpage.h"
#include "notebook/protocol/ownermsg.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/movepage.h"
#include "notebook/protocol/zcpcpage.h"
#include "notebook/protocol/zdiscon.h"
#include "notebook/protocol/zhangup.h"
#include "notebook/protocol/zpercent.h"
#include "notebook/protocol/zreqblob.h"
#include "notebook/protocol/zsndblob.h"
#include "notebook/protocol/zsync.h"
#include "notebook/protocol/znewid.h"
#include "notebook/protocol/znewmtg.h"
#include "notebook/protocol/zopenf.h"
#include "notebook/protocol/zaddanno.h"
#include "notebook/protocol/zaddpart.h"
#include "notebook/protocol/zarbi.h"
#include "notebook/protocol/zdelanno.h"
#include "notebook/protocol/zeditann.h"
#include "notebook/protocol/zpginfo.h"
#include "notebook/protocol/zrepanno.h"
#include "notebook/protocol/zsetindx.h"
#include "notebook/protocol/zuppart.h"
#include "notebook/protocol/zxferarb.h"
#include "notebook/protocol/zxfraddb.h"
#include "notebook/protocol/zxfrcncl.h"
#include "notebook/protocol/zxfrfile.h"
#include "notebook/protocol/zxfrupdt.h"
#include "notebook/protocol/zvpmsg.h"
#include "notebook/protocol/zshare.h"
#include "notebook/protocol/reppglst.h"
#include "notebook/protocol/zmerge.h"
#include "notebook/protocol/zmrgcomp.h"
#include "notebook/protocol/zmrglist.h"
#include "notebook/protocol/zreppage.h"
#include "notebook/protocol/zsreplst.h"

extern "C" const int nbProtocolClassAnchor = 0;

namespace {

const RWClassRegistrars<CCMESSAGE, CCOMMESSAGE, CCHIMESSAGE> kRegistrars;
// The conference's membership and its arbitrator.
const RWClassRegistrars<CCSETPARTICIPANTINDEXMESSAGE, CCADDPARTICIPANTMESSAGE, CCUPDATEPARTICIPANTMESSAGE,
                        CCARBITRATORMESSAGE, CCTRANSFERARBITRATORMESSAGE, CCPAGEINFO>
    kParticipantRegistrars;
const RWClassRegistrars<CCADDPAGEMESSAGE, CCADDPAGELISTMESSAGE, CCADDANNOTATIONMESSAGE, CCREPLACEANNOTATIONMESSAGE,
                        CCDELETEANNOTATIONMESSAGE, CCEDITANNOTATIONMESSAGE>
    kPageAndAnnotationRegistrars;
// Moves and navigation in a conference.
const RWClassRegistrars<CCMOVEPAGEMESSAGE, CCCHANGEPAGEMESSAGE, CCPARTICIPANTCHANGEPAGEMESSAGE> kPageMoveRegistrars;
// Page deletion and the ownership of annotations.
const RWClassRegistrars<CCDELETEPAGEMESSAGE, CCOWNERSHIPMESSAGE> kOwnershipRegistrars;
// Blob data, the participants' progress and leaving a conference.
const RWClassRegistrars<CCREQUESTBLOBDATAMESSAGE, CCSENDBLOBDATAMESSAGE, CCPERCENTCOMPLETEMESSAGE,
                        CCREQUESTPERCENTAGESMESSAGE, CCSYNCRONIZEMESSAGE, CCDISCONNECTMESSAGE, CCHANGUPMESSAGE>
    kBlobAndWaitRegistrars;
// File transfers.
const RWClassRegistrars<CCFILETRANSFERMESSAGE, CCCANCELFILETRANSFERMESSAGE, CCUPDATEFILETRANSFERMESSAGE,
                        CCADDBLOBFILETRANSFERMESSAGE>
    kTransferRegistrars;
// The remote pointer.
const RWClassRegistrars<CCVPSTARTMESSAGE, CCVPUPDATEMESSAGE, CCVPENDMESSAGE> kPointerRegistrars;
// The sharing state.
const RWClassRegistrars<CCSHAREMESSAGE, CCPERISCOPEREADYMESSAGE, CCPERISCOPEEXITMESSAGE, CCVISTADOMEEXITMESSAGE,
                        CCVISTADOMEFAILEDMESSAGE>
    kShareRegistrars;
// New meetings, meeting ids and files opened into a shared meeting.
const RWClassRegistrars<CCNEWMEETINGIDMESSAGE, CCNEWMEETINGMESSAGE, CCOPENFILEMESSAGE> kMeetingFileRegistrars;
// The merge of two meetings and the page-list synchronisation.
const RWClassRegistrars<CCMERGEMEETINGMESSAGE, CCMERGECOMPLETEMESSAGE, CCMERGELISTMESSAGE, CCREPLACEPAGELISTMESSAGE,
                        CCSENDREPLACEPAGELISTMESSAGE, CCREPLACEPAGEMESSAGE>
    kMergeRegistrars;

}  // namespace
