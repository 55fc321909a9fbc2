#pragma once
// The page's open and save file pickers (GtkFileChooserDialog, modal to the window) and the
// script's alert and confirm boxes as native message dialogs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "base/json.hpp"

namespace pos::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
    std::optional<std::string> default_path;
};

// Reads the page's options {title, filters: [{name, extensions}], multiple, directory,
// defaultPath}; members of the wrong kind are left at their defaults.
FileDialogOptions parse_file_dialog_options(const nlohmann::json& options);

// The answer the page receives for chosen paths: null when none, the path, or with
// `multiple` the array of paths.
nlohmann::json file_dialog_result(const FileDialogOptions& options, const std::vector<std::string>& paths);

enum class FileDialogKind { Open, Save };

// Shows the dialog and calls `done` on the main thread with the page's answer.
void show_file_dialog(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                      std::function<void(nlohmann::json)> done);

// A plain error box that says why the program cannot go on, waited for until it is closed, on
// the main thread. Shown only when GTK has a display open (a start from a terminal or a test
// without one gets nothing); returns whether it was shown.
bool show_fatal_message(const std::string& title, const std::string& message, const std::string& detail);

}  // namespace pos::shell
