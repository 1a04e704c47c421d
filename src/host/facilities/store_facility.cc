/*
 * Serves the page's "store" module. It turns a page-given name into a file under the application
 * data folder, opens one Store per file and gives the page the id that the shared ResourceTable
 * assigns to it. Key-value operations then reach that Store by id. State is shared through a
 * shared_ptr with every background task, while each Store's change and close callbacks hold it
 * only weakly. Writes are debounced per store; closing a store flushes a write still pending, and
 * Shutdown cancels all pending writes and saves every store still alive. Resolve and Load rely on
 * the folder getter, worker runner and start time that Setup records.
 */
#include "host/facilities/store_facility.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "host/facilities/background_task.h"
#include "host/facilities/debouncer.h"
#include "host/facilities/facility_args.h"
#include "host/facilities/store.h"
#include "host/facilities/store_file.h"
#include "host/log.h"
#include "lib/base/bounded_json.h"

namespace quillmere::host {
namespace {

// Target under which failed background, close and shutdown saves are logged.
constexpr std::string_view kLogTarget = "quillmere::host::store";

// The store's address serves as the debouncer key, so pending writes of different stores are
// scheduled and cancelled apart.
std::uintptr_t KeyOf(const Store& store) { return reinterpret_cast<std::uintptr_t>(&store); }

// Nothing waits on the result of a debounced, closing or shutdown save, so a failure is logged
// instead of returned.
void SaveAndLog(Store& store) {
  if (auto saved = store.Save(); !saved) Log(LogLevel::kError, kLogTarget, saved.error());
}

}  // namespace

// Everything the operations share. It is kept in a shared_ptr so that tasks on worker threads keep
// it alive on their own, and it derives from enable_shared_from_this so Load can give each Store a
// weak reference back.
struct StoreFacility::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<ResourceTable> resource_table, std::chrono::milliseconds delay,
        StoreWrite store_write)
      : table(std::move(resource_table)), write(std::move(store_write)), debouncer(delay) {}

  std::shared_ptr<ResourceTable> table;
  StoreWrite write;
  Debouncer debouncer;
  // This and run_in_background are copied from the environment in Setup and are empty until then.
  std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
  std::function<void(std::function<void()>)> run_in_background;
  // When this run's facility was set up: temporary store files older than
  // this were left by an earlier run.
  std::chrono::system_clock::time_point started;

  // Guards `open`. Load holds it across the lookup, the cleanup and the table insertion, so two
  // loads of one path cannot open it twice.
  std::mutex mutex;
  // The page's id for an open file, with the store held weakly so that this map alone does not
  // keep a closed store alive.
  struct OpenStore {
    std::uint32_t rid;
    std::weak_ptr<Store> store;
  };
  // Keyed by resolved path, so one name maps to one open store and one id until that store is
  // closed.
  std::map<std::filesystem::path, OpenStore> open;

  // Reads the `path` argument and joins it to the data folder. A missing argument, a folder error
  // or a rejected name each comes back as the error string.
  std::expected<std::filesystem::path, std::string> Resolve(const nlohmann::json& args,
                                                            std::string_view operation) {
    auto name = RequireString(args, "path", operation);
    if (!name) return std::unexpected(name.error());
    auto folder = app_data_dir();
    if (!folder) return std::unexpected(folder.error());
    return ResolveStorePath(*folder, *name);
  }

  // An already open path returns its id without reading the file again. Otherwise this clears
  // leftover temporary files, creates the Store, adds it to the table and records it.
  std::expected<std::uint32_t, std::string> Load(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    if (const auto found = open.find(path); found != open.end()) return found->second.rid;
    // Only files changed before Setup's time are removed, so a write of another run that began
    // since then is kept.
    RemoveStaleTemporaryFiles(path, started);
    // State holds the table the Store is added to, so a strong reference in the Store's callbacks
    // would form a cycle; once State is gone the callbacks do nothing.
    std::weak_ptr<State> weak_state = weak_from_this();
    auto store = std::make_shared<Store>(
        path,
        [weak_state](Store& changed) {
          if (auto state = weak_state.lock()) state->ScheduleWrite(changed);
        },
        [weak_state](Store& closed) {
          if (auto state = weak_state.lock()) state->Closed(closed);
        },
        write);
    // Added while the lock is held, so a concurrent get_store only sees the id once the table can
    // resolve it.
    const std::uint32_t rid = table->Add(store);
    open.emplace(path, OpenStore{rid, store});
    return rid;
  }

  // Used by get_store: returns the id of the store open at `path`, or nothing. It never opens or
  // reads the file.
  std::optional<std::uint32_t> Find(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    const auto found = open.find(path);
    if (found == open.end()) return std::nullopt;
    return found->second.rid;
  }

  // Called by the Store after each change. Scheduling again under the same key postpones the
  // write, so a burst of changes leads to one save. The task holds the store weakly, so a store
  // already released is not written by it.
  void ScheduleWrite(Store& store) {
    debouncer.Schedule(KeyOf(store), [weak_store = store.weak_from_this()] {
      if (auto locked = weak_store.lock()) SaveAndLog(*locked);
    });
  }

  // Called by the Store when it is closed. Forgetting its path makes the next load open a fresh
  // store with a new id.
  void Closed(Store& store) {
    {
      std::lock_guard lock(mutex);
      open.erase(store.path());
    }
    // A change still waiting for its write is not lost by closing.
    if (debouncer.Cancel(KeyOf(store))) SaveAndLog(store);
  }

  // Cancels all pending writes and then saves each store that is still alive.
  void SaveAll() {
    debouncer.CancelAll();
    // Stores are collected under the lock and saved after it is released, so no save runs while
    // holding `mutex`, which Load and Closed also take.
    std::vector<std::shared_ptr<Store>> stores;
    {
      std::lock_guard lock(mutex);
      for (const auto& [path, entry] : open) {
        if (auto store = entry.store.lock()) stores.push_back(std::move(store));
      }
    }
    for (const auto& store : stores) SaveAndLog(*store);
  }
};

// Rejects an empty name, an absolute one, one ending in '/' and any name with a "." or ".."
// component. For example, "a/../../outside.dat" fails on its ".." parts, while "stores/a.json"
// becomes data_folder/stores/a.json.
std::expected<std::filesystem::path, std::string> ResolveStorePath(const std::filesystem::path& data_folder,
                                                                   std::string_view name) {
  const std::filesystem::path relative(name);
  // A trailing '/' names a folder, not a file.
  bool acceptable = !name.empty() && relative.is_relative() && name.back() != '/';
  for (const auto& part : relative) {
    if (part == "." || part == "..") acceptable = false;
  }
  if (!acceptable) {
    return std::unexpected("invalid store path (" + std::string(name) +
                           "): expected a file name inside the application data folder");
  }
  return data_folder / relative;
}

StoreFacility::StoreFacility(std::shared_ptr<ResourceTable> table, std::chrono::milliseconds write_delay,
                             StoreWrite write)
    : state_(std::make_shared<State>(std::move(table), write_delay, std::move(write))) {}

StoreFacility::~StoreFacility() = default;

// Records the folder getter, the worker runner and the time after which temporary files count as
// this run's.
std::expected<void, std::string> StoreFacility::Setup(const FacilityEnvironment& environment) {
  state_->app_data_dir = environment.app_data_dir;
  state_->run_in_background = environment.run_in_background;
  state_->started = std::chrono::system_clock::now();
  return {};
}

// Returns false only for an operation this facility does not list, leaving `reply` unused. Every
// other path answers through `reply`, either at once or from a worker.
bool StoreFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  // Copied so that the background tasks keep State alive by themselves.
  const std::shared_ptr<State> state = state_;
  // An owned copy of the operation name, because the tasks may outlive the view.
  const std::string name(operation);

  // Both resolve the folder, and load also reads the file, so they run on a worker.
  if (operation == "load" || operation == "get_store") {
    RunInBackground(state->run_in_background, std::move(reply),
                    [state, name, args](const FacilityReply& answer) {
                      auto path = state->Resolve(args, name);
                      if (!path) return answer(std::unexpected(path.error()));
                      if (name == "get_store") {
                        const auto rid = state->Find(*path);
                        // get_store answers null when nothing is open at that path.
                        return answer(rid ? nlohmann::json(*rid) : nlohmann::json());
                      }
                      auto rid = state->Load(*path);
                      if (!rid) return answer(std::unexpected(rid.error()));
                      answer(nlohmann::json(*rid));
                    });
    return true;
  }

  // Operations that need an open store. Any name neither handled above nor listed here is declined
  // by returning false.
  static constexpr std::string_view kStoreOperations[] = {"get",     "set",    "has",    "delete",
                                                          "clear",   "reset",  "keys",   "values",
                                                          "entries", "length", "reload", "save"};
  if (std::find(std::begin(kStoreOperations), std::end(kStoreOperations), operation) ==
      std::end(kStoreOperations)) {
    return false;
  }
  // Each listed operation needs a valid `rid`; a bad one is answered at once.
  auto rid = RequireRid(args, "rid", name);
  if (!rid) {
    reply(std::unexpected(rid.error()));
    return true;
  }
  // An unknown or already closed id yields no store.
  std::shared_ptr<Store> store = state->table->Get<Store>(*rid);
  if (!store) {
    reply(std::unexpected(InvalidResourceId(*rid)));
    return true;
  }

  // These touch the file, so they run on a worker. The task holds the Store, which keeps it alive
  // even if it is closed meanwhile.
  if (operation == "reload" || operation == "save") {
    RunInBackground(state->run_in_background, std::move(reply), [store, name](const FacilityReply& answer) {
      if (name == "reload") {
        store->Reload();
        return answer(nlohmann::json());
      }
      auto saved = store->Save();
      answer(saved ? FacilityResult(nlohmann::json()) : std::unexpected(saved.error()));
    });
    return true;
  }
  // reset is handled the same as clear.
  if (operation == "clear" || operation == "reset") {
    store->Clear();
    reply(nlohmann::json());
  } else if (operation == "keys") {
    reply(store->Keys());
  } else if (operation == "values") {
    reply(store->Values());
  } else if (operation == "entries") {
    reply(store->Entries());
  } else if (operation == "length") {
    reply(nlohmann::json(store->Length()));
  } else {
    // The remaining operations (get, has, delete and set) all take a `key`.
    auto key = RequireString(args, "key", name);
    if (!key) {
      reply(std::unexpected(key.error()));
    } else if (operation == "get") {
      reply(store->Get(*key));
    } else if (operation == "has") {
      reply(nlohmann::json(store->Has(*key)));
    } else if (operation == "delete") {
      reply(nlohmann::json(store->Delete(*key)));
    } else {
      // The bridge reads arguments to kMaxJsonDepth levels, so the value holds
      // one level less, and the file, one level up again, reads back whole.
      auto value = RequireValue(args, "value", name);
      // When `value` is missing, set stores nothing and answers with that error.
      if (value) store->Set(*key, std::move(*value));
      reply(value ? FacilityResult(nlohmann::json()) : std::unexpected(value.error()));
    }
  }
  return true;
}

void StoreFacility::Shutdown() { state_->SaveAll(); }

}  // namespace quillmere::host
