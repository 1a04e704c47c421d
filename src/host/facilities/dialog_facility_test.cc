// Drives real GTK dialogs; needs a display (the test runs on a virtual display of its own) and
// skips without one.
#include "host/facilities/dialog_facility.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using nlohmann::json;
using quillmere::testing::TempDir;

// Dispatches every event already queued, without waiting for new ones.
void Settle() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Runs the main loop until `done` holds or a few seconds pass: the chooser
// looks files up asynchronously before it lets a response through.
template <typename Predicate>
bool RunUntil(Predicate done, gint64 limit_ms = 5000) {
  // g_get_monotonic_time counts microseconds, hence the factor of 1000.
  const gint64 end = g_get_monotonic_time() + limit_ms * 1000;
  while (!done() && g_get_monotonic_time() < end) {
    // False means nothing was ready to dispatch; the short sleep keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

// The one dialog of type `type` on screen, or null.
GtkWidget* FindDialog(GType type) {
  // Settled first so that a window just presented counts; with several matches, the last one
  // listed wins.
  Settle();
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Each test gets a fresh temporary folder, allowance and facility.
class DialogFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check fails when there is no display to open.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    environment_.product_name = "Quillmere";
    environment_.allowance = allowance_;
    // A null parent: the dialogs appear as windows of their own.
    environment_.main_window = [] { return static_cast<GtkWindow*>(nullptr); };
    ASSERT_TRUE(dialog_.Setup(environment_).has_value());
  }

  // Starts `operation`; the answer lands in answer_ once the dialog closes.
  void Start(std::string_view operation, const json& args) {
    // Cleared so that a check sees only this operation's answer; a second answer to one call fails
    // the test.
    answer_.reset();
    ASSERT_TRUE(dialog_.Call(operation, args, [this](FacilityResult result) {
      EXPECT_FALSE(answer_.has_value()) << "answered twice";
      answer_ = std::move(result);
    }));
  }
  GtkFileChooser* Chooser() {
    GtkWidget* chooser = FindDialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    EXPECT_NE(chooser, nullptr);
    return GTK_FILE_CHOOSER(chooser);
  }
  void Respond(GtkFileChooser* chooser, int response) {
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    // Stops on an answer or on a message box, which for a save is the replace question.
    RunUntil([&] { return answer_.has_value() || FindDialog(GTK_TYPE_MESSAGE_DIALOG) != nullptr; });
  }
  // Sets the chooser's folder and waits until it has taken it.
  void EnterFolder(GtkFileChooser* chooser, const std::filesystem::path& path) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    EXPECT_TRUE(RunUntil([&] {
      gchar* current = gtk_file_chooser_get_current_folder(chooser);
      const bool there = current != nullptr && path == current;
      g_free(current);
      return there;
    }));
  }

  TempDir folder_;
  // Shared with the facility through environment_, so a test can check which paths a pick granted.
  std::shared_ptr<PathAllowance> allowance_ = std::make_shared<PathAllowance>();
  FacilityEnvironment environment_;
  DialogFacility dialog_;
  std::optional<FacilityResult> answer_;
};

// A save with one ZIP filter and a bare default name; picked names without an extension get
// ".zip".
const json kZipSave = json::parse(
    R"({"options": {"filters": [{"name": "ZIP", "extensions": ["zip"]}], "defaultPath": "patch.zip"}})");

TEST_F(DialogFacilityTest, SaveProposesTheNameAddsTheExtensionAndAllowsThePath) {
  Start("save", kZipSave);
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  // Call only shows the chooser; the answer waits for a response.
  EXPECT_FALSE(answer_.has_value()) << "answered before the user chose";
  gchar* proposed = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(proposed, "patch.zip");
  g_free(proposed);

  EnterFolder(chooser, folder_.path());
  // Typed without an extension, so that the filter's ".zip" gets added.
  gtk_file_chooser_set_current_name(chooser, "release");
  Respond(chooser, GTK_RESPONSE_ACCEPT);
  const std::string expected = (folder_.path() / "release.zip").string();
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), expected);
  EXPECT_TRUE(allowance_->IsAllowed(expected));
  EXPECT_FALSE(std::filesystem::exists(expected)) << "the dialog creates no file";
  // Finish destroyed the chooser.
  EXPECT_EQ(FindDialog(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
}

// Answers every replace question as it appears, GTK's own included (GTK runs
// that one in a loop of its own), and keeps each question's text.
class QuestionAnswerer {
 public:
  // Polls every 20 ms from the main loop, so a question is answered whichever loop is running it.
  explicit QuestionAnswerer(int response) : response_(response) {
    source_ = g_timeout_add(20, &QuestionAnswerer::Poll, this);
  }
  // Removes the timeout so that Poll never runs on a destroyed object.
  ~QuestionAnswerer() { g_source_remove(source_); }
  const std::vector<std::string>& questions() const { return questions_; }

 private:
  static gboolean Poll(gpointer data) {
    auto* self = static_cast<QuestionAnswerer*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
      // Each question is marked once answered, so a dialog still on screen after its response is
      // not counted twice.
      if (g_object_get_data(G_OBJECT(item->data), "answered") != nullptr) continue;
      g_object_set_data(G_OBJECT(item->data), "answered", self);
      gchar* text = nullptr;
      g_object_get(item->data, "text", &text, nullptr);
      self->questions_.emplace_back(text != nullptr ? text : "");
      g_free(text);
      // The response runs the question's own handler, such as OnReplaceAnswer, which either
      // finishes or keeps the chooser open.
      gtk_dialog_response(GTK_DIALOG(item->data), self->response_);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }

  int response_;
  guint source_ = 0;
  std::vector<std::string> questions_;
};

// The first line of the replace question, as formatted for the final name "solo.zip".
constexpr const char* kReplaceSoloZip = "A file named “solo.zip” already exists.  Do you want to replace it?";

TEST_F(DialogFacilityTest, SaveAsksOnceAboutTheFileThatWillBeWritten) {
  struct Case {
    const char* name;
    std::vector<const char*> existing;
    std::vector<std::string> questions;
  };
  // Only "solo.zip" decides the question: a file named "solo" on its own asks nothing, since the
  // typed name is not what gets written.
  const Case cases[] = {
      {"both exist", {"solo", "solo.zip"}, {kReplaceSoloZip}},
      {"only the typed name exists", {"solo"}, {}},
      {"only the name with .zip exists", {"solo.zip"}, {kReplaceSoloZip}},
      {"neither exists", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files from one case do not carry over into the next.
    TempDir folder;
    for (const char* name : c.existing) folder.WriteFile(name, "old");
    Start("save", kZipSave);
    GtkFileChooser* chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    EnterFolder(chooser, folder.path());
    gtk_file_chooser_set_current_name(chooser, "solo");
    // Created before the accept, so it is already polling when the question appears.
    QuestionAnswerer answerer(GTK_RESPONSE_ACCEPT);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(RunUntil([&] { return answer_.has_value(); }));
    RunUntil([] { return false; }, 200);  // a late second question would show here
    EXPECT_EQ(answerer.questions(), c.questions);
    // Every case, asked or not, ends with the path that has ".zip" added.
    EXPECT_EQ(answer_->value(), (folder.path() / "solo.zip").string());
    EXPECT_EQ(FindDialog(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
  }
}

TEST_F(DialogFacilityTest, DecliningTheReplaceQuestionKeepsTheChooserOpen) {
  folder_.WriteFile("solo.zip", "old");
  Start("save", kZipSave);
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  EnterFolder(chooser, folder_.path());
  // Typed "solo", so any question is about "solo.zip".
  gtk_file_chooser_set_current_name(chooser, "solo");
  {
    // Cancel declines the replacement.
    QuestionAnswerer answerer(GTK_RESPONSE_CANCEL);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(RunUntil([&] { return !answerer.questions().empty(); }));
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(answerer.questions(), std::vector<std::string>{kReplaceSoloZip});
  }
  // Declining answered nothing, kept the chooser and removed the question.
  EXPECT_FALSE(answer_.has_value());
  ASSERT_EQ(FindDialog(GTK_TYPE_FILE_CHOOSER_DIALOG), GTK_WIDGET(chooser));
  EXPECT_EQ(FindDialog(GTK_TYPE_MESSAGE_DIALOG), nullptr);
  // Three bytes, the "old" contents, so nothing was written.
  EXPECT_EQ(std::filesystem::file_size(folder_.path() / "solo.zip"), 3u);

  // A fresh name in the same chooser is answered as usual.
  gtk_file_chooser_set_current_name(chooser, "other");
  Respond(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), (folder_.path() / "other.zip").string());
}

// A folder is no file to write: with ".zip" added the name leads to one, so
// the chooser stays open for another name, asking and answering nothing.
TEST_F(DialogFacilityTest, SaveNameThatLeadsToAFolderKeepsTheChooserOpen) {
  std::filesystem::create_directory(folder_.path() / "a.zip");
  Start("save", kZipSave);
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  EnterFolder(chooser, folder_.path());
  // Typed "a", which leads to the folder made above once ".zip" is added.
  gtk_file_chooser_set_current_name(chooser, "a");
  {
    QuestionAnswerer answerer(GTK_RESPONSE_ACCEPT);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    RunUntil([&] { return answer_.has_value(); }, 500);  // a question or an answer would show here
    EXPECT_EQ(answerer.questions(), std::vector<std::string>{});
  }
  EXPECT_FALSE(answer_.has_value()) << answer_->value_or("(error)").dump();
  // The folder was not granted either.
  EXPECT_FALSE(allowance_->IsAllowed((folder_.path() / "a.zip").string()));
  ASSERT_EQ(FindDialog(GTK_TYPE_FILE_CHOOSER_DIALOG), GTK_WIDGET(chooser));

  // The chooser still works for a name that leads to no folder.
  gtk_file_chooser_set_current_name(chooser, "b");
  Respond(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), (folder_.path() / "b.zip").string());
}

TEST_F(DialogFacilityTest, OpenFolderAllowsItsDirectEntries) {
  std::filesystem::create_directories(folder_.path() / "repo" / "sub");
  // Setting directory makes a folder chooser, checked through its action below.
  Start("open", json::parse(R"({"options": {"multiple": false, "directory": true}})"));
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  const std::string repo = (folder_.path() / "repo").string();
  EnterFolder(chooser, folder_.path());
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, repo.c_str()));
  // The selection lands asynchronously; this waits until GTK reports the folder as picked.
  RunUntil([&] {
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool there = selected != nullptr && repo == selected;
    g_free(selected);
    return there;
  });
  Respond(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), repo);
  // A direct entry is granted, even one that does not exist; an entry of a subfolder is not.
  EXPECT_TRUE(allowance_->IsAllowed(repo + "/file.txt"));
  EXPECT_FALSE(allowance_->IsAllowed(repo + "/sub/file.txt"));
}

TEST_F(DialogFacilityTest, ProgramFilterListsExecutableFiles) {
  // A script with owner execute set and a text file without it; neither name ends in ".exe".
  folder_.WriteFile("git", "#!/bin/sh\n");
  folder_.WriteFile("notes.txt", "text");
  std::filesystem::permissions(folder_.path() / "git", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  Start("open", json::parse(R"({"options": {"filters": [{"name": "Executable", "extensions": ["exe"]}]}})"));
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  // The first filter added is the chooser's current one.
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Executable");
  auto lists = [&](const std::filesystem::path& path) {
    const std::string name = path.string();
    // Asks the filter directly, with only a filename set, the field IsProgramFile reads.
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_FILENAME;
    info.filename = name.c_str();
    return gtk_file_filter_filter(filter, &info);
  };
  // Listed for its execute bit, though it lacks ".exe".
  EXPECT_TRUE(lists(folder_.path() / "git"));
  EXPECT_FALSE(lists(folder_.path() / "notes.txt"));
  // Cancel answers null.
  Respond(chooser, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), nullptr);
}

TEST_F(DialogFacilityTest, ClosedOrDestroyedDialogsAnswerNull) {
  Start("open", json::object());
  GtkFileChooser* chooser = Chooser();
  ASSERT_NE(chooser, nullptr);
  // Destroying without a response still answers null, through the destroy handler.
  gtk_widget_destroy(GTK_WIDGET(chooser));
  Settle();
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), nullptr);

  Start("message", {{"message", "hello"}, {"kind", "warning"}});
  GtkWidget* box = FindDialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(box, nullptr);
  // No title was given, so the product name set in SetUp is used.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Quillmere");
  EXPECT_FALSE(answer_.has_value());
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  Settle();
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(answer_->value(), nullptr);

  // Answered at once, before any loop runs, with an error rather than a value.
  Start("open", json::parse(R"({"options": {"multiple": true}})"));
  ASSERT_TRUE(answer_.has_value());
  EXPECT_FALSE(answer_->has_value());
  // An operation the facility does not know returns false, and its reply is never called.
  EXPECT_FALSE(dialog_.Call("confirm", {{"message", "?"}}, [](FacilityResult) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace quillmere::host
