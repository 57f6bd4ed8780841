// Class ids of the program's persistent classes: 0x4001 plus the position
// of the class's run-time name in the name table. Only the ids are stored and
// sent; the names serve tools such as the dumper.
#pragma once

#include <array>
#include <cstddef>

#include "platform/kit/rwdefs.h"

inline constexpr RWClassID kCcFirstClassId = 0x4001;
inline constexpr RWClassID kCcLastClassId = 0x4054;

inline constexpr RWClassID kCCADDRESS_UNUSED = 0x4001;
inline constexpr RWClassID kCCANNOTATION = 0x4002;
inline constexpr RWClassID kCCBLOB = 0x4003;
inline constexpr RWClassID kCCDRAWANNOTATION = 0x4004;
inline constexpr RWClassID kCCGRAPHICANNOTATION = 0x4005;
inline constexpr RWClassID kCCMEETING = 0x4006;
inline constexpr RWClassID kCCPAGE = 0x4007;
inline constexpr RWClassID kCCPARTICIPANT = 0x4008;
inline constexpr RWClassID kCCPASSWORD_UNUSED = 0x4009;
inline constexpr RWClassID kCCPERSON = 0x400a;
inline constexpr RWClassID kCCPHONE_UNUSED = 0x400b;
inline constexpr RWClassID kCCOBJECTID = 0x400c;
inline constexpr RWClassID kCCOLEANNOTATION = 0x400d;
inline constexpr RWClassID kCCOMESSAGE = 0x400e;
inline constexpr RWClassID kCCOSTATE = 0x400f;
inline constexpr RWClassID kCCTEXTANNOTATION = 0x4010;
inline constexpr RWClassID kCCCACHABLEBLOB = 0x4011;
inline constexpr RWClassID kCCMETAFILEANNOTATION = 0x4012;
inline constexpr RWClassID kCCEMBEDDEDITEM = 0x4013;
inline constexpr RWClassID kCCUNDOACTION = 0x4014;
inline constexpr RWClassID kCCUNDODELETEPAGE = 0x4015;
inline constexpr RWClassID kCCUNDODELETEANNOTATION = 0x4016;
inline constexpr RWClassID kCCFILEANNOTATION = 0x4017;
inline constexpr RWClassID kCCFILEBLOB = 0x4018;
inline constexpr RWClassID kCCMESSAGE = 0x4019;
inline constexpr RWClassID kCCOMMESSAGE = 0x401a;
inline constexpr RWClassID kCCPAGEMESSAGE = 0x401b;
inline constexpr RWClassID kCCADDPAGEMESSAGE = 0x401c;
inline constexpr RWClassID kCCMOVEPAGEMESSAGE = 0x401d;
inline constexpr RWClassID kCCLINEANNOTATION = 0x401e;
inline constexpr RWClassID kCCRECTANNOTATION = 0x401f;
inline constexpr RWClassID kCCELLIPSEANNOTATION = 0x4020;
inline constexpr RWClassID kCCCHANGEPAGEMESSAGE = 0x4021;
inline constexpr RWClassID kCCADDPAGELISTMESSAGE = 0x4022;
inline constexpr RWClassID kCCREPLACEPAGELISTMESSAGE = 0x4023;
inline constexpr RWClassID kCCMERGELISTMESSAGE = 0x4024;
inline constexpr RWClassID kCCOWNERSHIPMESSAGE = 0x4025;
inline constexpr RWClassID kCCDELETEPAGEMESSAGE = 0x4026;
inline constexpr RWClassID kCCREPLACEPAGEMESSAGE = 0x4027;
inline constexpr RWClassID kCCARBITRATORMESSAGE = 0x4028;
inline constexpr RWClassID kCCDISCONNECTMESSAGE = 0x4029;
inline constexpr RWClassID kCCOPENFILEMESSAGE = 0x402a;
inline constexpr RWClassID kCCPERCENTCOMPLETEMESSAGE = 0x402b;
inline constexpr RWClassID kCCSYNCRONIZEMESSAGE = 0x402c;
inline constexpr RWClassID kCCMERGECOMPLETEMESSAGE = 0x402d;
inline constexpr RWClassID kCCJOINMESSAGE = 0x402e;
inline constexpr RWClassID kCCMULTIANNOTATION = 0x402f;
inline constexpr RWClassID kCCFINDARBITRATORMESSAGE = 0x4030;
inline constexpr RWClassID kCCPAGEINFO = 0x4031;
inline constexpr RWClassID kCCTRANSFERARBITRATORMESSAGE = 0x4032;
inline constexpr RWClassID kCCPARTICIPANTCHANGEPAGEMESSAGE = 0x4033;
inline constexpr RWClassID kCCREQUESTBLOBDATAMESSAGE = 0x4034;
inline constexpr RWClassID kCCSENDBLOBDATAMESSAGE = 0x4035;
inline constexpr RWClassID kCCREQUESTPERCENTAGESMESSAGE = 0x4036;
inline constexpr RWClassID kCCHANGUPMESSAGE = 0x4037;
inline constexpr RWClassID kCCADDANNOTATIONMESSAGE = 0x4038;
inline constexpr RWClassID kCCREPLACEANNOTATIONMESSAGE = 0x4039;
inline constexpr RWClassID kCCDELETEANNOTATIONMESSAGE = 0x403a;
inline constexpr RWClassID kCCEDITANNOTATIONMESSAGE = 0x403b;
inline constexpr RWClassID kCCFILETRANSFERMESSAGE = 0x403c;
inline constexpr RWClassID kCCCANCELFILETRANSFERMESSAGE = 0x403d;
inline constexpr RWClassID kCCUPDATEFILETRANSFERMESSAGE = 0x403e;
inline constexpr RWClassID kCCNEWMEETINGMESSAGE = 0x403f;
inline constexpr RWClassID kCCSETPARTICIPANTINDEXMESSAGE = 0x4040;
inline constexpr RWClassID kCCSENDREPLACEPAGELISTMESSAGE = 0x4041;
inline constexpr RWClassID kCCMERGEMEETINGMESSAGE = 0x4042;
inline constexpr RWClassID kCCADDPARTICIPANTMESSAGE = 0x4043;
inline constexpr RWClassID kCCUPDATEPARTICIPANTMESSAGE = 0x4044;
inline constexpr RWClassID kCCNEWMEETINGIDMESSAGE = 0x4045;
inline constexpr RWClassID kCCEDITCOMMAND = 0x4046;
inline constexpr RWClassID kCCADDPOINTSEDITCOMMAND = 0x4047;
inline constexpr RWClassID kCCHIMESSAGE = 0x4048;
inline constexpr RWClassID kCCVPMESSAGE = 0x4049;
inline constexpr RWClassID kCCVPSTARTMESSAGE = 0x404a;
inline constexpr RWClassID kCCVPUPDATEMESSAGE = 0x404b;
inline constexpr RWClassID kCCVPENDMESSAGE = 0x404c;
inline constexpr RWClassID kCCVISTADOMEEXITMESSAGE = 0x404d;
inline constexpr RWClassID kCCVISTADOMEFAILEDMESSAGE = 0x404e;
inline constexpr RWClassID kCCPERISCOPEREADYMESSAGE = 0x404f;
inline constexpr RWClassID kCCPERISCOPEEXITMESSAGE = 0x4050;
inline constexpr RWClassID kCCSHAREMESSAGE = 0x4051;
// 0x4052 is reserved and has no name.
inline constexpr RWClassID kCCAPPFEATURE = 0x4053;
inline constexpr RWClassID kCCADDBLOBFILETRANSFERMESSAGE = 0x4054;

// Run-time names by position (id - kCcFirstClassId); the reserved position
// 0x4052 holds an empty name.
inline constexpr std::array<const char*, 84> kCcClassNames = {
    "CCADDRESS_UNUSED",  // 0x4001
    "CCANNOTATION",  // 0x4002
    "CCBLOB",  // 0x4003
    "CCDRAWANNOTATION",  // 0x4004
    "CCGRAPHICANNOTATION",  // 0x4005
    "CCMEETING",  // 0x4006
    "CCPAGE",  // 0x4007
    "CCPARTICIPANT",  // 0x4008
    "CCPASSWORD_UNUSED",  // 0x4009
    "CCPERSON",  // 0x400a
    "CCPHONE_UNUSED",  // 0x400b
    "CCOBJECTID",  // 0x400c
    "CCOLEANNOTATION",  // 0x400d
    "CCOMESSAGE",  // 0x400e
    "CCOSTATE",  // 0x400f
    "CCTEXTANNOTATION",  // 0x4010
    "CCCACHABLEBLOB",  // 0x4011
    "CCMETAFILEANNOTATION",  // 0x4012
    "CCEMBEDDEDITEM",  // 0x4013
    "CCUNDOACTION",  // 0x4014
    "CCUNDODELETEPAGE",  // 0x4015
    "CCUNDODELETEANNOTATION",  // 0x4016
    "CCFILEANNOTATION",  // 0x4017
    "CCFILEBLOB",  // 0x4018
    "CCMESSAGE",  // 0x4019
    "CCOMMESSAGE",  // 0x401a
    "CCPAGEMESSAGE",  // 0x401b
    "CCADDPAGEMESSAGE",  // 0x401c
    "CCMOVEPAGEMESSAGE",  // 0x401d
    "CCLINEANNOTATION",  // 0x401e
    "CCRECTANNOTATION",  // 0x401f
    "CCELLIPSEANNOTATION",  // 0x4020
    "CCCHANGEPAGEMESSAGE",  // 0x4021
    "CCADDPAGELISTMESSAGE",  // 0x4022
    "CCREPLACEPAGELISTMESSAGE",  // 0x4023
    "CCMERGELISTMESSAGE",  // 0x4024
    "CCOWNERSHIPMESSAGE",  // 0x4025
    "CCDELETEPAGEMESSAGE",  // 0x4026
    "CCREPLACEPAGEMESSAGE",  // 0x4027
    "CCARBITRATORMESSAGE",  // 0x4028
    "CCDISCONNECTMESSAGE",  // 0x4029
    "CCOPENFILEMESSAGE",  // 0x402a
    "CCPERCENTCOMPLETEMESSAGE",  // 0x402b
    "CCSYNCRONIZEMESSAGE",  // 0x402c
    "CCMERGECOMPLETEMESSAGE",  // 0x402d
    "CCJOINMESSAGE",  // 0x402e
    "CCMULTIANNOTATION",  // 0x402f
    "CCFINDARBITRATORMESSAGE",  // 0x4030
    "CCPAGEINFO",  // 0x4031
    "CCTRANSFERARBITRATORMESSAGE",  // 0x4032
    "CCPARTICIPANTCHANGEPAGEMESSAGE",  // 0x4033
    "CCREQUESTBLOBDATAMESSAGE",  // 0x4034
    "CCSENDBLOBDATAMESSAGE",  // 0x4035
    "CCREQUESTPERCENTAGESMESSAGE",  // 0x4036
    "CCHANGUPMESSAGE",  // 0x4037
    "CCADDANNOTATIONMESSAGE",  // 0x4038
    "CCREPLACEANNOTATIONMESSAGE",  // 0x4039
    "CCDELETEANNOTATIONMESSAGE",  // 0x403a
    "CCEDITANNOTATIONMESSAGE",  // 0x403b
    "CCFILETRANSFERMESSAGE",  // 0x403c
    "CCCANCELFILETRANSFERMESSAGE",  // 0x403d
    "CCUPDATEFILETRANSFERMESSAGE",  // 0x403e
    "CCNEWMEETINGMESSAGE",  // 0x403f
    "CCSETPARTICIPANTINDEXMESSAGE",  // 0x4040
    "CCSENDREPLACEPAGELISTMESSAGE",  // 0x4041
    "CCMERGEMEETINGMESSAGE",  // 0x4042
    "CCADDPARTICIPANTMESSAGE",  // 0x4043
    "CCUPDATEPARTICIPANTMESSAGE",  // 0x4044
    "CCNEWMEETINGIDMESSAGE",  // 0x4045
    "CCEDITCOMMAND",  // 0x4046
    "CCADDPOINTSEDITCOMMAND",  // 0x4047
    "CCHIMESSAGE",  // 0x4048
    "CCVPMESSAGE",  // 0x4049
    "CCVPSTARTMESSAGE",  // 0x404a
    "CCVPUPDATEMESSAGE",  // 0x404b
    "CCVPENDMESSAGE",  // 0x404c
    "CCVISTADOMEEXITMESSAGE",  // 0x404d
    "CCVISTADOMEFAILEDMESSAGE",  // 0x404e
    "CCPERISCOPEREADYMESSAGE",  // 0x404f
    "CCPERISCOPEEXITMESSAGE",  // 0x4050
    "CCSHAREMESSAGE",  // 0x4051
    "",  // 0x4052
    "CCAPPFEATURE",  // 0x4053
    "CCADDBLOBFILETRANSFERMESSAGE",  // 0x4054
};

// The run-time name of a program class id; nullptr outside the range and for
// the reserved position.
constexpr const char* CcClassName(RWClassID id) {
  if (id < kCcFirstClassId || id > kCcLastClassId) return nullptr;
  const char* name = kCcClassNames[static_cast<std::size_t>(id - kCcFirstClassId)];
  return name[0] != '\0' ? name : nullptr;
}
