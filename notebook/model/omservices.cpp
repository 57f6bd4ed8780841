#include "notebook/model/omservices.h"

#include <utility>

#include "platform/kernel/task.h"

namespace {

struct OmServicesState {
  COmServices* services = nullptr;
};

OmServicesState& servicesState() { return kernel::TaskState<OmServicesState>(); }

}  // namespace

COmServices* OmGetServices() { return servicesState().services; }

COmServices* OmSetServices(COmServices* p) { return std::exchange(servicesState().services, p); }
