// A second instance of the program's data side as a real process
// (tests/helpers/app_instance_helper.cpp) on a data folder, driven by
// command lines; the test binary gets the helper's path as
// QVX_APP_INSTANCE_HELPER.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/heat_key.h"
#include "platform/os/testing/child_process.h"

namespace qvx::app::testing {

// A heat in the instance's words: games, championship, category, event,
// round and heat number, blank-separated.
inline std::string HeatWords(const THeatKey& heat) {
    return std::to_string(heat.Games) + " " + std::to_string(heat.Championship) + " " +
           std::to_string(heat.Category) + " " + heat.Event + " " + std::to_string(heat.Round) + " " +
           std::to_string(heat.HeatGroupNo);
}

// A heat's key in the words of the instance's add-row: field=value pairs,
// the heat number's field named number (RelayDetails calls it HGNo).
inline std::string HeatFieldWords(const THeatKey& heat, const char* number = "HeatGroupNo") {
    return "Games=" + std::to_string(heat.Games) + " Championship=" + std::to_string(heat.Championship) +
           " Category=" + std::to_string(heat.Category) + " Event=" + heat.Event + " Round=" +
           std::to_string(heat.Round) + " " + number + "=" + std::to_string(heat.HeatGroupNo);
}

// The instance's command that types a heat's header in Add New Results and
// enters its rows.
inline std::string EnterHeatCommand(const THeatKey& heat) { return "enter-heat " + HeatWords(heat); }

class AppInstance {
  public:
    // Waits are deadlines of minutes: a loaded machine may be slow, never wrong.
    static constexpr int kDeadlineMs = 10 * 60 * 1000;

    explicit AppInstance(const std::string& dataDir, std::vector<std::string> lockParams = {})
        : process_(QVX_APP_INSTANCE_HELPER, Arguments(dataDir, std::move(lockParams))) {}
    // Another user of the machine: the instance runs as uid with gid as its
    // only group (the test must run as the superuser to start it so).
    struct TUser {
        uid_t Uid;
        gid_t Gid;
    };
    AppInstance(const std::string& dataDir, TUser user)
        : process_(QVX_APP_INSTANCE_HELPER,
                   {dataDir, "--as", std::to_string(user.Uid) + ":" + std::to_string(user.Gid)}) {}

    // The start's line: "R <created>" or "S <error>".
    std::string Started() {
        const std::optional<std::string> line = process_.ReadLine(kDeadlineMs);
        if (!line) throw std::runtime_error("the instance did not start");
        return *line;
    }
    std::string Ask(const std::string& command) { return process_.Ask(command, kDeadlineMs); }
    // The answer without the elapsed time; errors as they come.
    std::string Value(const std::string& command) {
        const std::string answer = Ask(command);
        if (answer.rfind("E ", 0) == 0) return answer;
        return answer.substr(0, answer.find(' '));
    }
    // A command whose answer comes in more than one line (Line reads each).
    void Send(const std::string& command) { process_.Send(command); }
    std::string Line() {
        const std::optional<std::string> line = process_.ReadLine(kDeadlineMs);
        if (!line) throw std::runtime_error("the instance said nothing");
        return *line;
    }
    // Ends the process with SIGKILL, as a crash would, and waits for it.
    void Kill() { process_.Kill(); }
    void Quit() {
        process_.Send("quit");
        process_.Wait(kDeadlineMs);
        EXPECT_TRUE(process_.ExitedCleanly());
    }

  private:
    static std::vector<std::string> Arguments(const std::string& dataDir,
                                              std::vector<std::string> lockParams) {
        std::vector<std::string> arguments = {dataDir};
        arguments.insert(arguments.end(), lockParams.begin(), lockParams.end());
        return arguments;
    }

    qvx::testing::TChildProcess process_;
};

}  // namespace qvx::app::testing
