#pragma once
// The bridge operations of Api, in the order the page knows them.

#include <vector>

#include "api.h"
#include "toolkit/bridge.h"

namespace tamsel {

std::vector<toolkit::Operation> api_operations(Api& api);

}  // namespace tamsel
