#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/dialog_answers.hpp"
#include "shell/dialogs.hpp"

namespace {

using pos::shell::DialogAnswers;
namespace fs = std::filesystem;

class DialogAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pos-dialog-answers-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        file_ = dir_ / "answers.txt";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& text) {
        std::ofstream out(file_, std::ios::binary);
        out << text;
    }
    std::string rest() {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    fs::path dir_;
    fs::path file_;
};

TEST_F(DialogAnswersTest, TakesAnswersInOrderAndLeavesTheRest) {
    write("/tmp/backup one.db\n\r\n/tmp/audit.json\r\n\n/last");
    DialogAnswers answers(file_);
    auto first = answers.take();
    EXPECT_EQ(first.path, "/tmp/backup one.db");
    EXPECT_FALSE(first.queue_empty);
    EXPECT_EQ(rest(), "\r\n/tmp/audit.json\r\n\n/last");
    auto cancelled = answers.take();
    EXPECT_EQ(cancelled.path, std::nullopt);
    EXPECT_FALSE(cancelled.queue_empty);
    EXPECT_EQ(answers.take().path, "/tmp/audit.json");
    EXPECT_EQ(answers.take().path, std::nullopt);
    EXPECT_EQ(answers.take().path, "/last");
    auto empty = answers.take();
    EXPECT_EQ(empty.path, std::nullopt);
    EXPECT_TRUE(empty.queue_empty);
    // Answers written later are taken by later dialogs.
    write("/tmp/later.gpc\n");
    EXPECT_EQ(answers.take().path, "/tmp/later.gpc");
    EXPECT_TRUE(answers.take().queue_empty);
}

TEST_F(DialogAnswersTest, MissingFileIsAnEmptyQueue) {
    DialogAnswers answers(dir_ / "nope.txt");
    auto answer = answers.take();
    EXPECT_EQ(answer.path, std::nullopt);
    EXPECT_TRUE(answer.queue_empty);
}

TEST_F(DialogAnswersTest, EnvironmentIsReadOnlyInTestBuilds) {
    ::setenv("POS_TEST_DIALOG_ANSWERS", file_.c_str(), 1);
    auto answers = DialogAnswers::from_environment();
    ::unsetenv("POS_TEST_DIALOG_ANSWERS");
#ifdef POS_TEST_SEAMS
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ(answers->file(), file_);
#else
    EXPECT_FALSE(answers.has_value());
#endif
    EXPECT_FALSE(DialogAnswers::from_environment().has_value());
}

TEST(FileDialogOptions, ReadsThePageOptions) {
    auto options = pos::shell::parse_file_dialog_options(nlohmann::json::parse(R"({
        "title": "Obnovit zálohu", "multiple": true, "directory": false, "defaultPath": "/home/shop",
        "filters": [{"name": "Databáze", "extensions": ["db", "sqlite"]}, {"name": "bez přípon", "extensions": []},
                    "junk", {"name": "GPC", "extensions": ["gpc", 5]}]})"));
    EXPECT_EQ(options.title, "Obnovit zálohu");
    EXPECT_TRUE(options.multiple);
    EXPECT_FALSE(options.directory);
    EXPECT_EQ(options.default_path, "/home/shop");
    ASSERT_EQ(options.filters.size(), 2u);
    EXPECT_EQ(options.filters[0].name, "Databáze");
    EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"db", "sqlite"}));
    EXPECT_EQ(options.filters[1].extensions, (std::vector<std::string>{"gpc"}));

    auto defaults = pos::shell::parse_file_dialog_options(nlohmann::json::parse(R"({"title": 3, "multiple": "yes"})"));
    EXPECT_EQ(defaults.title, "");
    EXPECT_FALSE(defaults.multiple);
    EXPECT_EQ(defaults.default_path, std::nullopt);
    EXPECT_TRUE(pos::shell::parse_file_dialog_options(nullptr).filters.empty());
}

TEST(FileDialogOptions, AnswerShapes) {
    pos::shell::FileDialogOptions single;
    pos::shell::FileDialogOptions many;
    many.multiple = true;
    EXPECT_EQ(pos::shell::file_dialog_result(single, {}), nullptr);
    EXPECT_EQ(pos::shell::file_dialog_result(many, {}), nullptr);
    EXPECT_EQ(pos::shell::file_dialog_result(single, {"/a.db"}), "/a.db");
    EXPECT_EQ(pos::shell::file_dialog_result(many, {"/a.gpc", "/b.gpc"}),
              nlohmann::json::parse(R"(["/a.gpc","/b.gpc"])"));
}

}  // namespace
