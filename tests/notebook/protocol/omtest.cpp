#include "tests/notebook/protocol/omtest.h"

namespace omtest {

RW_DEFINE_COLLECTABLE(CTestOmMessage)
RW_DEFINE_COLLECTABLE(CTestHiMessage)

void RegisterTestClasses() {
  static const RWClassRegistrars<CTestOmMessage, CTestHiMessage> registrars;
}

}  // namespace omtest
