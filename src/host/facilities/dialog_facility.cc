/*
 * Shows GTK open, save and message dialogs for page calls and answers each call once, when its
 * dialog closes. Call turns the parsed options into a PendingDialog that the widget then owns; the
 * widget's destroy handler frees it and answers null if nothing answered before. Accepting a
 * chooser grants the path to the shared allowance, answers with it and destroys the chooser. A
 * save first adds the default extension, stays open when the name leads to a folder and asks
 * before replacing an existing file.
 */
#include "host/facilities/dialog_facility.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/facilities/dialog_options.h"

namespace quillmere::host {
namespace {

// Page-side replacements: alert posts a message call and ignores its result or failure. Confirm
// returns a promise that resolves to the reply's value when its JSON has ok set and rejects with
// its error otherwise, so callers must await it.
constexpr const char* kAlertConfirmScript = R"js(
(function () {
  function send(name, message) {
    const payload = {message: message === undefined ? '' : String(message)};
    return window.webkit.messageHandlers.quillmere.postMessage({name: name, payload: payload});
  }
  window.alert = function (message) {
    send('host:dialog|message', message).catch(function () {});
  };
  window.confirm = function (message) {
    return send('host:dialog|confirm', message).then(function (reply) {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
})();
)js";

// GTK's own texts, in the user's language where GTK has a translation.
const char* GtkText(const char* text) { return g_dgettext("gtk30", text); }

// One dialog on screen and the call waiting for it. Owned by the dialog: freed
// when the dialog is destroyed, answering null if nothing answered before
// (the window closing under it, for instance).
struct PendingDialog {
  // Kind picks the chooser's action, title and button, and whether a picked folder grants its
  // entries or only its own path.
  enum class Kind { kOpenFile, kOpenFolder, kSave, kMessage };
  Kind kind;
  std::vector<DialogFilter> filters;
  std::shared_ptr<PathAllowance> allowance;
  FacilityReply reply;
  // Guards reply: Finish answers and then destroys the widget, whose destroy handler answers
  // again, so only the first call may reach reply.
  bool answered = false;

  void Answer(nlohmann::json value) {
    if (answered) return;
    answered = true;
    reply(std::move(value));
  }
};

// Takes ownership back from the widget and frees the PendingDialog on return; after Finish, this
// null answer is dropped by Answer.
void OnDestroy(GtkWidget*, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  pending->Answer(nullptr);
}

void Attach(GtkWidget* dialog, PendingDialog* pending) {
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), pending);
}

// Lists a file only when stat finds a regular file that the process may execute; filter info
// without a local filename is never listed.
gboolean IsProgramFile(const GtkFileFilterInfo* info, gpointer) {
  if (info->filename == nullptr) return FALSE;
  struct stat status;
  return stat(info->filename, &status) == 0 && S_ISREG(status.st_mode) && access(info->filename, X_OK) == 0;
}

// Each extension becomes a glob, so {name: "ZIP", extensions: ["zip"]} shows "*.zip" under "ZIP".
// When ListsPrograms holds for the entry, executable files also pass that filter whatever their
// name.
void AddFilters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& extension : entry.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    if (ListsPrograms(entry))
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, IsProgramFile, nullptr, nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An existing folder only sets where the chooser starts. Otherwise the split parts set the folder
// and, for a save, the proposed name; an empty default leaves GTK's own choice.
void ApplyDefaultPath(GtkFileChooser* chooser, const std::string& default_path, bool propose_name) {
  if (default_path.empty()) return;
  if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    return;
  }
  const DefaultPath parts = SplitDefaultPath(default_path);
  if (!parts.folder.empty()) gtk_file_chooser_set_current_folder(chooser, parts.folder.c_str());
  if (propose_name && !parts.name.empty()) gtk_file_chooser_set_current_name(chooser, parts.name.c_str());
}

// Empty when GTK gives no filename, which the response handler treats like a cancel.
std::string ChosenPath(GtkFileChooser* chooser) {
  gchar* filename = gtk_file_chooser_get_filename(chooser);
  std::string path = filename ? filename : "";
  g_free(filename);
  return path;
}

// Grants before answering, and answers before destroying. The destroy frees pending and would
// otherwise answer null, so nothing may touch pending after it.
void Finish(GtkWidget* chooser, PendingDialog* pending, const std::string& path) {
  if (pending->kind == PendingDialog::Kind::kOpenFolder) {
    pending->allowance->AllowFolderEntries(path);
  } else {
    pending->allowance->AllowPath(path);
  }
  pending->Answer(path);
  gtk_widget_destroy(chooser);
}

// Carried by the replace question's response handler; chooser and pending stay alive as long as
// the question does, since it is destroyed with the chooser.
struct ReplaceQuestion {
  GtkWidget* chooser;
  PendingDialog* pending;
  std::string path;
};

void OnReplaceAnswer(GtkDialog* question, gint response, gpointer data) {
  // Copied before the destroy below, after which asked is all that remains of the data.
  const ReplaceQuestion asked = *static_cast<ReplaceQuestion*>(data);
  gtk_widget_destroy(GTK_WIDGET(question));  // frees `data`
  // Declined: the file chooser stays open for another name.
  if (response == GTK_RESPONSE_ACCEPT) Finish(asked.chooser, asked.pending, asked.path);
}

void FreeReplaceQuestion(gpointer data, GClosure*) { delete static_cast<ReplaceQuestion*>(data); }

// Asked here rather than by the chooser, which would ask about the name as
// typed (or as its completion left it) before the default extension is added.
void AskBeforeReplacing(GtkWidget* chooser, PendingDialog* pending, const std::string& path) {
  gchar* name = g_path_get_basename(path.c_str());
  gchar* folder = g_path_get_dirname(path.c_str());
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(chooser), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      GtkText("A file named “%s” already exists.  Do you want to replace it?"), name);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      GtkText("The file already exists in “%s”.  Replacing it will overwrite its contents."), folder);
  g_free(name);
  g_free(folder);
  // GTK's own button labels, so their translations match the chooser's; Replace is the accept
  // response that OnReplaceAnswer looks for.
  gtk_dialog_add_buttons(GTK_DIALOG(question), GtkText("_Cancel"), GTK_RESPONSE_CANCEL, GtkText("_Replace"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  // The question goes with the chooser when that is destroyed first; the closure frees its data either way.
  g_signal_connect_data(question, "response", G_CALLBACK(OnReplaceAnswer),
                        new ReplaceQuestion{chooser, pending, path}, FreeReplaceQuestion,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(question));
}

// Runs for every chooser response. Only an accept with a path leads on, and a save may keep the
// chooser open or pass through the replace question before Finish.
void OnChooserResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  GtkWidget* chooser = GTK_WIDGET(dialog);
  // Cancel, closing the window or an accept without a filename all give an empty path.
  const std::string chosen = response == GTK_RESPONSE_ACCEPT ? ChosenPath(GTK_FILE_CHOOSER(dialog)) : "";
  if (chosen.empty()) {
    gtk_widget_destroy(chooser);  // answers null
    return;
  }
  if (pending->kind != PendingDialog::Kind::kSave) return Finish(chooser, pending, chosen);
  // Adds the default extension when the name has none; with the ZIP filter, "solo" becomes
  // "solo.zip", and that final path is what gets checked.
  const std::string path = WithDefaultExtension(chosen, pending->filters);
  // A folder is no file to write: the chooser stays as it is for another
  // name. (Entering the folder would not do: until the chooser has loaded it,
  // a name typed there is still taken in the folder left.)
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return;
  // Any other existing object is asked about; the outcome comes later, in OnReplaceAnswer.
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return AskBeforeReplacing(chooser, pending, path);
  Finish(chooser, pending, path);
}

void ShowChooser(GtkWindow* parent, PendingDialog* pending, const std::string& default_path) {
  const bool save = pending->kind == PendingDialog::Kind::kSave;
  const bool folder = pending->kind == PendingDialog::Kind::kOpenFolder;
  const GtkFileChooserAction action = save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = save ? GtkText("Save File") : folder ? GtkText("Select Folder") : GtkText("Open File");
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title, parent, action, GtkText("_Cancel"), GTK_RESPONSE_CANCEL,
                                  save ? GtkText("_Save") : GtkText("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Modal and destroyed with its parent: a closing main window destroys the chooser, which answers
  // null.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // The replace question is ours, about the final name (OnChooserResponse).
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  AddFilters(chooser, pending->filters);
  ApplyDefaultPath(chooser, default_path, save);
  Attach(dialog, pending);
  g_signal_connect(dialog, "response", G_CALLBACK(OnChooserResponse), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

void ShowMessage(GtkWindow* parent, PendingDialog* pending, const MessageOptions& options) {
  // Kinds "error" and "warning" pick their icons; any other value, or none, shows an information
  // box.
  const GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                              : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  // The message goes through "%s", so percent signs in it are shown rather than read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_OK, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  Attach(dialog, pending);
  // Any response destroys the box, and the destroy handler then answers null.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

std::string DialogFacility::InitScript() const { return kAlertConfirmScript; }

std::expected<void, std::string> DialogFacility::Setup(const FacilityEnvironment& environment) {
  environment_ = environment;
  return {};
}

// Returns false for operations outside this module; returns true for the rest, including bad
// options, which are answered at once with the parser's error.
bool DialogFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  if (operation != "open" && operation != "save" && operation != "message") return false;
  GtkWindow* parent = environment_.main_window ? environment_.main_window() : nullptr;
  auto pending = std::make_unique<PendingDialog>();
  pending->allowance = environment_.allowance;
  if (operation == "message") {
    auto options = ParseMessageOptions(args);
    if (!options) {
      reply(std::unexpected(options.error()));
      return true;
    }
    if (options->title.empty()) options->title = environment_.product_name;
    pending->kind = PendingDialog::Kind::kMessage;
    pending->reply = std::move(reply);
    ShowMessage(parent, pending.release(), *options);
    return true;
  }
  std::string default_path;
  if (operation == "open") {
    auto options = ParseOpenOptions(args);
    if (!options) {
      reply(std::unexpected(options.error()));
      return true;
    }
    // With directory set, a folder chooser is shown, and the picked folder later grants its direct
    // entries.
    pending->kind = options->directory ? PendingDialog::Kind::kOpenFolder : PendingDialog::Kind::kOpenFile;
    pending->filters = std::move(options->filters);
    default_path = std::move(options->default_path);
  } else {
    auto options = ParseSaveOptions(args);
    if (!options) {
      reply(std::unexpected(options.error()));
      return true;
    }
    pending->kind = PendingDialog::Kind::kSave;
    pending->filters = std::move(options->filters);
    default_path = std::move(options->default_path);
  }
  pending->reply = std::move(reply);
  ShowChooser(parent, pending.release(), default_path);
  return true;
}

}  // namespace quillmere::host
