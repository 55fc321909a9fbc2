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

// `env`: variables to set (a value) or to remove (nullopt); the rest is inherited.
inline Outcome run(const std::string& test_name, const std::map<std::string, std::optional<std::string>>& env,
                   const std::filesystem::path& cwd, const std::filesystem::path& output_file) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var(*e);
        std::string name = var.substr(0, var.find('='));
        if (env.find(name) == env.end()) vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        if (value) vars.push_back(name + "=" + *value);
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

}  // namespace pos::test_child
