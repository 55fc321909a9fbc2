#pragma once
// For tests whose subject ends the process (faults, fatal start-up steps): runs one test of
// this same test program in a child process with its own environment and working folder, and
// hands back how the child ended and everything it wrote to standard output and error.
// The child's test is a DISABLED_ one, so it runs only when asked for by name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pos::test_child {

struct Outcome {
    int status = 0;
    std::string output;
    bool signaled(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
    bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

using Env = std::map<std::string, std::optional<std::string>>;

// The environment of a child: `env`'s variables set (a value) or removed (nullopt), the rest
// inherited.
inline std::vector<std::string> child_environment(const Env& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var(*e);
        std::string name = var.substr(0, var.find('='));
        if (env.find(name) == env.end()) vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        if (value) vars.push_back(name + "=" + *value);
    return vars;
}

// `env`: variables to set (a value) or to remove (nullopt); the rest is inherited.
inline Outcome run(const std::string& test_name, const Env& env, const std::filesystem::path& cwd,
                   const std::filesystem::path& output_file) {
    std::vector<std::string> vars = child_environment(env);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test_name;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    Outcome outcome;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        outcome.status = -1;
        return outcome;
    }
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &outcome.status, 0);
    std::ifstream in(output_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

// A child that runs on beside the test: its standard input and output are pipes the test
// holds. It says when it is ready by a line on its output; closing its input tells it to end.
class Running {
public:
    Running(const std::string& test_name, const Env& env, const std::filesystem::path& cwd) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> vars = child_environment(env);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=" + test_name;
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() { finish(); }

    // The child's output up to and including the next line feed (all of it when it ends first).
    std::string read_line() {
        std::string line;
        char c;
        while (from_child_ >= 0 && ::read(from_child_, &c, 1) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }

    // Tells the child to end and waits for it.
    int finish() {
        if (to_child_ >= 0) ::close(to_child_);
        to_child_ = -1;
        if (pid_ > 0) ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        if (from_child_ >= 0) ::close(from_child_);
        from_child_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    int status_ = -1;
};

}  // namespace pos::test_child
