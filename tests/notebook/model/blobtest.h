// Shared set-up of the blob tests: a blob cache as the task's default,
// transfer services whose switch and participant index a test sets, and
// fatal errors turned into exceptions.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/model/blob.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cblob.h"

namespace blobtest {

class FakeServices : public CBlobServices {
 public:
  BOOL IsOnRequest() override { return onRequest; }
  int LocalParticipantIndex() override { return localIndex; }
  int QueueRequest(CCCACHABLEBLOB* p) override {
    requests.push_back(p);
    return 0;
  }
  void CancelTransfers(CCCACHABLEBLOB* p) override { cancels.push_back(p); }

  BOOL onRequest = FALSE;
  int localIndex = 1;
  std::vector<CCCACHABLEBLOB*> requests;
  std::vector<CCCACHABLEBLOB*> cancels;
};

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHook_ = SetAppFatalErrorHook(AppThrowFatalError);
    oldCache_ = CBlobCache::SetDefault(&cache);
    oldServices_ = BlobSetServices(&services);
  }
  void TearDown() override {
    BlobSetServices(oldServices_);
    CBlobCache::SetDefault(oldCache_);
    SetAppFatalErrorHook(oldHook_);
  }

  CBlobCache cache;  // never opened: everything stays in memory
  FakeServices services;

 private:
  AppFatalErrorHook oldHook_ = nullptr;
  CBlobCache* oldCache_ = nullptr;
  CBlobServices* oldServices_ = nullptr;
};

}  // namespace blobtest
