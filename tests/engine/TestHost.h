#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineHarness.h"

extern char** environ;

// A program in a process of its own, driven through its standard input and output: the
// test host, which prints every reply and then "= <code>".
class TestHost {
public:
    // Starts argv with this process's environment and `extra` ("NAME=value") on top.
    TestHost(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
        ::signal(SIGPIPE, SIG_IGN);  // a host that has ended fails the write instead
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : extra)
                replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~TestHost() {
        if (to_ != nullptr) std::fclose(to_);  // the host ends at the end of its input
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    std::string Pid() const { return std::to_string(pid_); }

    // Sends one command: its replies and its code (-1 when the host ended).
    CommandResult Run(const std::string& command, const std::string& json = "{}") {
        CommandResult result;
        if (to_ == nullptr || from_ == nullptr || pid_ <= 0) return result;
        std::fprintf(to_, "%s %s\n", command.c_str(), json.c_str());
        std::fflush(to_);
        char* line = nullptr;
        size_t room = 0;
        ssize_t n = 0;
        while ((n = ::getline(&line, &room, from_)) > 0) {
            std::string text(line, static_cast<size_t>(n));
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.compare(0, 2, "= ") == 0) {
                result.code = std::atoi(text.c_str() + 2);
                break;
            }
            result.replies.push_back(text);
        }
        std::free(line);
        return result;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};
