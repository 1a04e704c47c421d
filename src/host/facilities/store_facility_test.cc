/*
 * Exercises the store facility through Call, using an environment that runs background work
 * inline, so most answers arrive before Call returns. Each fixture gets a fresh temporary folder
 * and a ResourceTable shared with a ResourcesFacility, through which the page's close is made. The
 * debounced write still runs on its own thread. Timing tests therefore assert that a file is
 * absent only when the clock shows the quiet time cannot have passed, and otherwise wait up to 30
 * s for it. HeldWrite stalls the first real write so that close and Shutdown can be checked
 * against a write already under way.
 */
#include "host/facilities/store_facility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/facilities/store_file.h"
#include "lib/base/bounded_json.h"
#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quillmere::testing::TempDir;

// Both runners call the task at once on the calling thread, and the data folder is fixed.
FacilityEnvironment InlineEnvironment(const std::filesystem::path& data_folder) {
  FacilityEnvironment environment;
  environment.app_data_dir = [data_folder]() -> std::expected<std::filesystem::path, std::string> {
    return data_folder;
  };
  environment.run_in_background = [](std::function<void()> task) { task(); };
  environment.post_to_main = [](std::function<void()> task) { task(); };
  return environment;
}

// Calls `operation` and returns its answer; the inline environment answers
// before Call returns.
FacilityResult CallNow(Facility& facility, std::string_view operation, const json& args) {
  // Filled by the reply. It stays empty if the facility declined the operation or never answered.
  std::optional<FacilityResult> answer;
  EXPECT_TRUE(facility.Call(operation, args, [&](FacilityResult result) { answer = std::move(result); }))
      << operation;
  EXPECT_TRUE(answer.has_value()) << operation << " did not answer";
  // A missing answer has already failed the test; the placeholder only gives the function
  // something to return.
  return answer.value_or(std::unexpected("no answer"));
}

// Polls every 5 ms until the file exists or `limit` passes. A last check after the loop counts a
// file created during the final sleep.
bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return std::filesystem::exists(path);
}

class StoreFacilityTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so folder_, data_ and table_ exist before the two
  // facilities that use them. Both facilities share the table, so a close through resources_ ends
  // a store's id.
  explicit StoreFacilityTest(std::chrono::milliseconds delay = 100ms)
      : data_(folder_.path() / "com.quillmere.app"),
        table_(std::make_shared<ResourceTable>()),
        store_(table_, delay),
        resources_(table_) {
    EXPECT_TRUE(store_.Setup(InlineEnvironment(data_)).has_value());
    EXPECT_TRUE(resources_.Setup(InlineEnvironment(data_)).has_value());
  }

  // The default name matches the file SettingsText reads.
  json Load(const std::string& name = ".settings.dat") {
    return CallNow(store_, "load", {{"path", name}}).value();
  }
  FacilityResult Call(std::string_view operation, const json& args) {
    return CallNow(store_, operation, args);
  }
  std::string SettingsText() const { return folder_.ReadFile("com.quillmere.app/.settings.dat"); }

  TempDir folder_;
  std::filesystem::path data_;
  std::shared_ptr<ResourceTable> table_;
  StoreFacility store_;
  ResourcesFacility resources_;
};

TEST_F(StoreFacilityTest, KeyValueOperations) {
  const json rid = Load();
  ASSERT_TRUE(rid.is_number_unsigned());
  const json r = {{"rid", rid}};
  // An absent key answers [null, false]. The empty string set next comes back as present, not as
  // absent.
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "gitPath"}}).value(), json::array({nullptr, false}));
  EXPECT_EQ(Call("set", {{"rid", rid}, {"key", "gitPath"}, {"value", "/usr/bin/git"}}).value(), nullptr);
  EXPECT_EQ(Call("set", {{"rid", rid}, {"key", "excludeFilter"}, {"value", ""}}).value(), nullptr);
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "gitPath"}}).value(), json::array({"/usr/bin/git", true}));
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "excludeFilter"}}).value(), json::array({"", true}));
  EXPECT_EQ(Call("has", {{"rid", rid}, {"key", "gitPath"}}).value(), true);
  EXPECT_EQ(Call("length", r).value(), 2);
  // Keys, values and entries come back sorted by key ("excludeFilter" before "gitPath"), not in
  // the order they were set.
  EXPECT_EQ(Call("keys", r).value(), json::array({"excludeFilter", "gitPath"}));
  EXPECT_EQ(Call("values", r).value(), json::array({"", "/usr/bin/git"}));
  EXPECT_EQ(Call("entries", r).value(), json::parse(R"([["excludeFilter",""],["gitPath","/usr/bin/git"]])"));
  EXPECT_EQ(Call("delete", {{"rid", rid}, {"key", "gitPath"}}).value(), true);
  // A second delete answers false because the key is already gone.
  EXPECT_EQ(Call("delete", {{"rid", rid}, {"key", "gitPath"}}).value(), false);
  EXPECT_EQ(Call("has", {{"rid", rid}, {"key", "gitPath"}}).value(), false);
  EXPECT_EQ(Call("clear", r).value(), nullptr);
  EXPECT_EQ(Call("length", r).value(), 0);
  EXPECT_EQ(Call("save", r).value(), nullptr);
  // Saving an empty store writes exactly "{}".
  EXPECT_EQ(SettingsText(), "{}");
}

TEST_F(StoreFacilityTest, OpenStoreIsReturnedWithoutRereading) {
  folder_.WriteFile("com.quillmere.app/.settings.dat", "{\n  \"gitPath\": \"git\"\n}");
  const json rid = Load();
  EXPECT_EQ(Call("get_store", {{"path", ".settings.dat"}}).value(), rid);
  EXPECT_EQ(Call("get_store", {{"path", "other.dat"}}).value(), nullptr);
  // Written after the store is open, so neither a second load nor get sees it; only reload does.
  folder_.WriteFile("com.quillmere.app/.settings.dat", "{\n  \"gitPath\": \"changed\"\n}");
  EXPECT_EQ(Load(), rid);
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "gitPath"}}).value(), json::array({"git", true}));
  // reload is the one way to read the file again.
  EXPECT_EQ(Call("reload", {{"rid", rid}}).value(), nullptr);
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "gitPath"}}).value(), json::array({"changed", true}));
  // A different name opens a second store with its own id.
  EXPECT_NE(Load("other.dat"), rid);
}

// A top-level array is not an object, so the store opens empty, and the save overwrites the array
// with the new object.
TEST_F(StoreFacilityTest, MalformedFileOpensEmptyAndIsReplacedOnSave) {
  folder_.WriteFile("com.quillmere.app/.settings.dat", "[\"not\", \"an object\"]");
  const json rid = Load();
  EXPECT_EQ(Call("length", {{"rid", rid}}).value(), 0);
  Call("set", {{"rid", rid}, {"key", "excludeFilter"}, {"value", ".pdf, .zip"}});
  EXPECT_EQ(Call("save", {{"rid", rid}}).value(), nullptr);
  EXPECT_EQ(SettingsText(), "{\n  \"excludeFilter\": \".pdf, .zip\"\n}");
}

// A run that ended during a write leaves the store's temporary file behind;
// the next run's load of that store removes such files from before its start,
// and nothing else.
TEST_F(StoreFacilityTest, LoadRemovesTheStoreFilesTemporaryFilesFromBeforeTheStart) {
  // A time `hours` from now, in the form utimensat takes.
  const auto hour = [](int hours) {
    return timespec{.tv_sec = time(nullptr) + hours * 3600, .tv_nsec = 0};
  };
  // Only the store file's name, a dot and exactly six letters or digits, last changed before the
  // facility's start, is removed; a wrong length, a '-', an extra suffix or another base name
  // keeps the file.
  const struct {
    std::string name;
    int hours;  // its last change, from now
    bool kept;
  } cases[] = {
      {".settings.dat.Ab9xYz", -1, false},
      {".settings.dat.000000", -50, false},
      // A write of a concurrent run, under way since the start.
      {".settings.dat.Ab9xYw", 1, true},
      {".settings.dat.Ab9xY", -1, true},
      {".settings.dat.Ab9xYz0", -1, true},
      {".settings.dat.Ab-xYz", -1, true},
      {".settings.dat.Ab9xYz.bak", -1, true},
      {"other.dat.Ab9xYz", -1, true},
      {"x.settings.dat.Ab9xYz", -1, true},
  };
  for (const auto& c : cases) {
    folder_.WriteFile("com.quillmere.app/" + c.name, "{}");
    const timespec times[2] = {hour(c.hours), hour(c.hours)};
    // Sets both access and modification time; the modification time decides removal.
    ASSERT_EQ(utimensat(AT_FDCWD, (data_ / c.name).c_str(), times, 0), 0) << c.name;
  }
  // Only regular files are the store's: a folder or a link by that name stays.
  std::filesystem::create_directory(data_ / ".settings.dat.Folder");
  // The link points at a real regular file, so only the no-follow check keeps it from being taken
  // as the store's.
  std::filesystem::create_symlink(data_ / "other.dat.Ab9xYz", data_ / ".settings.dat.Link00");
  const timespec old[2] = {hour(-1), hour(-1)};
  ASSERT_EQ(utimensat(AT_FDCWD, (data_ / ".settings.dat.Folder").c_str(), old, 0), 0);
  // AT_SYMLINK_NOFOLLOW dates the link itself, not its target.
  ASSERT_EQ(utimensat(AT_FDCWD, (data_ / ".settings.dat.Link00").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  folder_.WriteFile("com.quillmere.app/.settings.dat", "{\n  \"gitPath\": \"git\"\n}");

  const json rid = Load();
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(data_ / c.name), c.kept) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(data_ / ".settings.dat.Folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(data_ / ".settings.dat.Link00"));
  // The store file itself matches no temporary name, so it is read and left exactly as written.
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "gitPath"}}).value(), json::array({"git", true}));
  EXPECT_EQ(SettingsText(), "{\n  \"gitPath\": \"git\"\n}");
}

TEST_F(StoreFacilityTest, ChangeIsWrittenByItselfShortlyAfter) {
  const json rid = Load();
  const auto path = data_ / ".settings.dat";
  const auto before = std::chrono::steady_clock::now();
  Call("set", {{"rid", rid}, {"key", "gitPath"}, {"value", "git"}});
  // Only while the quiet time (100 ms) can be known not to have passed.
  const bool early = std::filesystem::exists(path);
  // The file is sampled before the clock, so on a machine too slow to stay under 100 ms the
  // assertion is simply skipped.
  if (std::chrono::steady_clock::now() - before < 100ms) {
    EXPECT_FALSE(early) << "written before the quiet time passed";
  }
  // 30 s is only a bound for loaded machines; the wait ends as soon as the file appears.
  ASSERT_TRUE(WaitForFile(path, 30s));
  EXPECT_EQ(SettingsText(), "{\n  \"gitPath\": \"git\"\n}");
}

// Shutdown writes the unchanged second store too, as "{}".
TEST_F(StoreFacilityTest, ShutdownWritesEveryOpenStore) {
  const json first = Load();
  Load("second.json");
  Call("set", {{"rid", first}, {"key", "k"}, {"value", 1}});
  store_.Shutdown();
  EXPECT_EQ(SettingsText(), "{\n  \"k\": 1\n}");
  EXPECT_EQ(folder_.ReadFile("com.quillmere.app/second.json"), "{}");
}

// Closing through the resources facility writes the pending change at once and ends the id for
// later calls. A later load hands out a new id that reads the saved value.
TEST_F(StoreFacilityTest, ClosingKeepsAPendingChangeAndEndsTheId) {
  const json rid = Load();
  Call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(CallNow(resources_, "close", {{"rid", rid}}).value(), nullptr);
  EXPECT_EQ(SettingsText(), "{\n  \"k\": \"v\"\n}");
  EXPECT_EQ(Call("get", {{"rid", rid}, {"key", "k"}}).error(),
            "the resource id " + rid.dump() + " is invalid");
  EXPECT_EQ(CallNow(resources_, "close", {{"rid", rid}}).error(),
            "the resource id " + rid.dump() + " is invalid");
  const json reopened = Load();
  EXPECT_NE(reopened, rid);
  EXPECT_EQ(Call("get", {{"rid", reopened}, {"key", "k"}}).value(), json::array({"v", true}));
}

TEST_F(StoreFacilityTest, ArgumentAndFolderErrors) {
  const json rid = Load();
  EXPECT_EQ(Call("get", {{"rid", rid}}).error(),
            "invalid args `key` for command `get`: command get missing required key key");
  EXPECT_EQ(Call("set", {{"rid", rid}, {"key", "k"}}).error(),
            "invalid args `value` for command `set`: command set missing required key value");
  EXPECT_EQ(Call("keys", {{"rid", "1"}}).error(),
            "invalid args `rid` for command `keys`: invalid type: string, expected a resource id");
  EXPECT_EQ(Call("load", json::object()).error(),
            "invalid args `path` for command `load`: command load missing required key path");
  // An unknown operation is declined with false, and the reply is never called.
  EXPECT_FALSE(store_.Call("watch", {{"rid", rid}}, [](FacilityResult) { ADD_FAILURE() << "answered"; }));

  // The data folder cannot be made: save reports the system's reason.
  folder_.WriteFile("blocked", "x");
  // A regular file named "blocked" sits where a folder is needed, so creating blocked/app fails.
  StoreFacility blocked(table_);
  ASSERT_TRUE(blocked.Setup(InlineEnvironment(folder_.path() / "blocked" / "app")).has_value());
  // Load still succeeds here; only the save needs the folder.
  const json blocked_rid = CallNow(blocked, "load", {{"path", ".settings.dat"}}).value();
  const std::string error = CallNow(blocked, "save", {{"rid", blocked_rid}}).error();
  EXPECT_TRUE(error.starts_with("cannot create the store folder (")) << error;
  EXPECT_NE(error.find("(os error 20)"), std::string::npos) << error;
}

// Builds arrays nested `levels` deep: Nested(3) is [[[]]], and Nested(1) is [].
json Nested(std::size_t levels) {
  json value = json::array();
  json* inner = &value;
  for (std::size_t level = 1; level < levels; ++level) {
    inner->push_back(json::array());
    inner = &inner->back();
  }
  return value;
}

// The bridge lets through arguments of kMaxJsonDepth levels at the most; the
// deepest value they can hold is stored, and the file, which holds it one
// level down, reads back whole.
TEST_F(StoreFacilityTest, DeepestValueTheBridgePassesFitsTheFile) {
  const json rid = Load();
  Call("set", {{"rid", rid}, {"key", "gitPath"}, {"value", "git"}});
  json args = {{"rid", rid}, {"key", "deep"}};
  // The argument object adds one level, so these arguments are exactly kMaxJsonDepth deep.
  args["value"] = Nested(kMaxJsonDepth - 1);
  EXPECT_EQ(Call("set", args).value(), nullptr);
  EXPECT_EQ(Call("save", {{"rid", rid}}).value(), nullptr);
  // ReadStoreFile yields an empty object when parsing fails, so the checks below fail if the depth
  // broke the file.
  const json read_back = ReadStoreFile(data_ / ".settings.dat");
  EXPECT_EQ(read_back.value("gitPath", ""), "git");
  EXPECT_TRUE(read_back.contains("deep"));
}

// The same fixture with a 400 ms quiet time, long enough that each 250 ms pause stays within it.
class SlowStoreFacilityTest : public StoreFacilityTest {
 protected:
  SlowStoreFacilityTest() : StoreFacilityTest(400ms) {}
};

TEST_F(SlowStoreFacilityTest, EachChangePostponesTheWrite) {
  const json rid = Load();
  const auto path = data_ / ".settings.dat";
  using Clock = std::chrono::steady_clock;
  const Clock::time_point first = Clock::now();
  Call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  std::this_thread::sleep_for(250ms);
  const Clock::time_point second = Clock::now();
  Call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  // Taken after the second set returns, to bound how long the first pause really lasted.
  const Clock::time_point second_done = Clock::now();
  std::this_thread::sleep_for(250ms);
  // 500 ms after the first change, but only 250 ms after the last. Said only
  // when the pauses kept each change within the quiet time (400 ms) of the one
  // before, as a loaded machine may not.
  const bool written = std::filesystem::exists(path);
  if (second_done - first < 400ms && Clock::now() - second < 400ms) {
    EXPECT_FALSE(written);
  }
  ASSERT_TRUE(WaitForFile(path, 30s));
  EXPECT_EQ(SettingsText(), "{\n  \"a\": 1,\n  \"b\": 2\n}");
}

// A store write that holds at its start, the first time, until released.
class HeldWrite {
 public:
  // The returned writer captures `this`, so the HeldWrite must outlive every store using it. Only
  // the first call blocks: it raises started_ and waits for Release. Every call is counted in
  // begun_ and ended_ around the real ReplaceFileAtomically.
  StoreWrite Write() {
    return [this](const std::filesystem::path& path, std::string_view content) {
      {
        std::unique_lock lock(mutex_);
        if (!started_) {
          started_ = true;
          changed_.notify_all();
          // Gives up after 30 s, so a test that never releases the write still ends.
          changed_.wait_for(lock, 30s, [&] { return released_; });
        }
        // Counted under the lock before the write, so AllEnded is false while any write is in
        // progress.
        ++begun_;
      }
      auto written = ReplaceFileAtomically(path, content);
      std::lock_guard lock(mutex_);
      ++ended_;
      changed_.notify_all();
      return written;
    };
  }
  // True once the first write has begun and is being held; false if that has not happened within
  // 30 s.
  bool WaitForStart() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Whether every write begun so far has ended.
  bool AllEnded() {
    std::lock_guard lock(mutex_);
    return begun_ == ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  int begun_ = 0;
  int ended_ = 0;
};

// The delayed write has begun on its own thread (held at its start) when the
// store is closed or the program ends: the close and the exit write answer
// only after that write has put the file in place, and the file then holds
// the last value.
TEST(StoreWriteUnderWayTest, CloseAndExitWriteAnswerOnlyAfterIt) {
  const struct {
    const char* name;
    bool change_after_start;
    bool by_shutdown;
  } cases[] = {
      {"close", false, false},
      {"close after one more change", true, false},
      {"exit write", false, true},
      {"exit write after one more change", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::filesystem::path data = folder.path() / "com.quillmere.app";
    HeldWrite held;
    auto table = std::make_shared<ResourceTable>();
    // A 1 ms delay lets the first set's write start almost at once and get held.
    StoreFacility store(table, 1ms, held.Write());
    ResourcesFacility resources(table);
    ASSERT_TRUE(store.Setup(InlineEnvironment(data)).has_value());
    ASSERT_TRUE(resources.Setup(InlineEnvironment(data)).has_value());
    const json rid = CallNow(store, "load", {{"path", "other.dat"}}).value();
    CallNow(store, "set", {{"rid", rid}, {"key", "k"}, {"value", "first"}});
    ASSERT_TRUE(held.WaitForStart()) << "the delayed write did not begin";
    // This set lands while the first write is held, so the close or exit write must put "last" in
    // place after it.
    if (c.change_after_start) CallNow(store, "set", {{"rid", rid}, {"key", "k"}, {"value", "last"}});

    std::mutex mutex;
    std::condition_variable answered_changed;
    bool answered = false;
    bool writes_ended_at_answer = false;
    // Runs on its own thread because the close or Shutdown is expected to block until the held
    // write ends.
    std::thread ending([&] {
      if (c.by_shutdown) {
        store.Shutdown();
      } else {
        EXPECT_EQ(CallNow(resources, "close", {{"rid", rid}}).value(), nullptr);
      }
      std::lock_guard lock(mutex);
      answered = true;
      // Read at the moment of the answer, so a write that has begun but not ended would show here.
      writes_ended_at_answer = held.AllEnded();
      answered_changed.notify_all();
    });
    {
      // While the write is held, no answer may come: given a moment to show
      // itself, an early answer would.
      std::unique_lock lock(mutex);
      EXPECT_FALSE(answered_changed.wait_for(lock, 300ms, [&] { return answered; }))
          << "answered while the write under way was held";
    }
    held.Release();
    ending.join();
    EXPECT_TRUE(writes_ended_at_answer) << "answered before the write under way had ended";
    EXPECT_EQ(folder.ReadFile("com.quillmere.app/other.dat"),
              std::string("{\n  \"k\": \"") + (c.change_after_start ? "last" : "first") + "\"\n}");
  }
}

// The base folder need not exist, because ResolveStorePath only checks the name and joins paths.
TEST(ResolveStorePathTest, OnlyNamesInsideTheDataFolder) {
  const std::filesystem::path base = "/home/u/.config/com.quillmere.app";
  EXPECT_EQ(ResolveStorePath(base, ".settings.dat").value(), base / ".settings.dat");
  EXPECT_EQ(ResolveStorePath(base, "stores/a.json").value(), base / "stores/a.json");
  for (const char* name :
       {"", "/etc/passwd", "../outside.dat", "a/../../outside.dat", "./a.dat", "folder/"}) {
    auto resolved = ResolveStorePath(base, name);
    ASSERT_FALSE(resolved.has_value()) << name;
    EXPECT_EQ(resolved.error(), "invalid store path (" + std::string(name) +
                                    "): expected a file name inside the application data folder");
  }
}

}  // namespace
}  // namespace quillmere::host
