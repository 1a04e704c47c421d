// The host's facilities, made together because they share one resource table.
#ifndef QUILLMERE_HOST_FACILITIES_FACILITIES_H_
#define QUILLMERE_HOST_FACILITIES_FACILITIES_H_

#include <memory>
#include <vector>

#include "host/facility.h"

namespace quillmere::host {

/// The facilities in registration order, "log", "dialog", "fs", "shell",
/// "store", followed by the "resources" module that closes the stores and line
/// readers that "store" and "fs" hand out. Each is made with its defaults.
std::vector<std::unique_ptr<Facility>> MakeFacilities();

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_FACILITIES_H_
