/*
 * Builds the host's facility list in a fixed order. One ResourceTable is shared by the fs, store
 * and resources facilities so that an id one hands out resolves in the others.
 */
#include "host/facilities/facilities.h"

#include "host/facilities/dialog_facility.h"
#include "host/facilities/fs_facility.h"
#include "host/facilities/log_facility.h"
#include "host/facilities/resource_table.h"
#include "host/facilities/shell_facility.h"
#include "host/facilities/store_facility.h"

namespace quillmere::host {

std::vector<std::unique_ptr<Facility>> MakeFacilities() {
  // Held by shared_ptr, so the table lives until the last of the three facilities holding it is
  // gone.
  auto table = std::make_shared<ResourceTable>();
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<LogFacility>());
  facilities.push_back(std::make_unique<DialogFacility>());
  facilities.push_back(std::make_unique<FsFacility>(table));
  facilities.push_back(std::make_unique<ShellFacility>());
  facilities.push_back(std::make_unique<StoreFacility>(table));
  facilities.push_back(std::make_unique<ResourcesFacility>(table));
  return facilities;
}

}  // namespace quillmere::host
