/*
 * Keeps page-held resources in a map from id to shared pointer under one mutex, and serves the
 * "resources" module's close operation. Add hands out increasing ids, Get looks up through Find
 * and casts, and Close removes the entry before running OnClose. The facility checks the rid on
 * the calling thread and closes through the run_in_background function that Setup stores, so Setup
 * must come before Call.
 */
#include "host/facilities/resource_table.h"

#include "host/facilities/facility_args.h"

namespace quillmere::host {

std::uint32_t ResourceTable::Add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::Close(std::uint32_t rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    if (found == resources_.end()) return false;
    // Moving the pointer out keeps the resource alive through OnClose after the entry is erased.
    resource = std::move(found->second);
    resources_.erase(found);
  }
  // Outside the lock: closing a store writes its file.
  resource->OnClose();
  return true;
}

std::shared_ptr<Resource> ResourceTable::Find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  const auto found = resources_.find(rid);
  return found == resources_.end() ? nullptr : found->second;
}

std::string InvalidResourceId(std::uint32_t rid) {
  return "the resource id " + std::to_string(rid) + " is invalid";
}

std::expected<void, std::string> ResourcesFacility::Setup(const FacilityEnvironment& environment) {
  run_in_background_ = environment.run_in_background;
  return {};
}

bool ResourcesFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  if (operation != "close") return false;
  auto rid = RequireRid(args, "rid", "close");
  if (!rid) {
    reply(std::unexpected(rid.error()));
    return true;
  }
  run_in_background_([table = table_, rid = *rid, reply = std::move(reply)] {
    if (table->Close(rid)) {
      reply(nlohmann::json());
    } else {
      reply(std::unexpected(InvalidResourceId(rid)));
    }
  });
  return true;
}

}  // namespace quillmere::host
