#pragma once
// Test builds answer the file dialogs from a queue instead of showing them: the file named by
// POS_TEST_DIALOG_ANSWERS holds one answer per line (a path, or an empty line for
// "cancelled"). Each dialog takes the first line and the file keeps the rest, so a test can
// write the answers right before the step that opens the dialog.
#include <filesystem>
#include <optional>
#include <string>

namespace pos::shell {

struct DialogAnswer {
    // The chosen path; nullopt when the answer is "cancelled" or the queue is empty.
    std::optional<std::string> path;
    bool queue_empty = false;
};

class DialogAnswers {
public:
    explicit DialogAnswers(std::filesystem::path file) : file_(std::move(file)) {}

    // The queue named by the environment, or nullopt when the dialogs are to be shown (always
    // so in builds without test seams, where the environment is not read).
    static std::optional<DialogAnswers> from_environment();

    // Takes the next answer off the queue.
    DialogAnswer take();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace pos::shell
