// Tests of what an ordinary user may not do (open a device node without
// permission) cannot show it as root, whom the kernel lets open anything.
// Started as root, such a test runs itself again as the user nobody (uid and
// gid 65534, no other groups, through setpriv) in a folder of its own, and
// passes or fails as that run does; started by an ordinary user it just runs.
//
//     TEST(Suite, Name) {
//         QUARN_AS_ORDINARY_USER();
//         ... the test ...
//     }
#pragma once

#include "Missing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelm::test {

class OrdinaryUser {
public:
    static constexpr uid_t kUid = 65534;

    enum class Outcome { NotRoot, Ran, CannotSwitch };

    // Runs the current test as uid 65534 when this process is root; the
    // run's output and exit status in `output` and `status`.
    static Outcome RunCurrentTest(std::string& output, int& status) {
        if (::geteuid() != 0) {
            return Outcome::NotRoot;
        }
        const std::string setpriv = Find("setpriv");
        char self[PATH_MAX] = "";
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (setpriv.empty() || length <= 0) {
            output = setpriv.empty() ? "setpriv (util-linux) is missing"
                                     : "cannot find this test program";
            return Outcome::CannotSwitch;
        }
        self[length] = '\0';
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

        char folder[] = "/tmp/quarn-ordinary-user-XXXXXX";
        if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0777) != 0) {
            output = "cannot make a folder for uid 65534";
            return Outcome::CannotSwitch;
        }
        const std::vector<std::string> probe = {
            setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "test", "-x", self};
        std::string ignored;
        if (Run(probe, folder, ignored) != 0) {
            ::rmdir(folder);
            output = std::string("uid 65534 cannot run ") + self +
                     ": every folder on its way must let others in (chmod o+x)";
            return Outcome::CannotSwitch;
        }
        const std::vector<std::string> run = {setpriv,
                                              "--reuid=65534",
                                              "--regid=65534",
                                              "--clear-groups",
                                              "env",
                                              std::string("HOME=") + folder,
                                              self,
                                              filter};
        status = Run(run, folder, output);
        const std::string removal = std::string("rm -rf '") + folder + "'";
        [[maybe_unused]] const int removed = std::system(removal.c_str());
        return Outcome::Ran;
    }

private:
    static std::string Find(const char* program) {
        for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
            const std::string path = std::string(folder) + "/" + program;
            if (::access(path.c_str(), X_OK) == 0) {
                return path;
            }
        }
        return {};
    }

    // Runs `args` in `folder`; its exit status (-1 when it died by a
    // signal), standard output and error in `output`.
    static int Run(const std::vector<std::string>& args, const char* folder, std::string& output) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return -1;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            if (::chdir(folder) != 0) {
                ::_exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(pipeFds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace trelm::test

// Started as root: runs this test again as uid 65534 and ends it with that
// run's result. Started by an ordinary user: nothing; the test goes on.
#define QUARN_AS_ORDINARY_USER()                                                                   \
    do {                                                                                           \
        std::string ordinaryOutput;                                                                \
        int ordinaryStatus = -1;                                                                   \
        switch (::trelm::test::OrdinaryUser::RunCurrentTest(ordinaryOutput, ordinaryStatus)) {     \
        case ::trelm::test::OrdinaryUser::Outcome::NotRoot:                                        \
            break;                                                                                 \
        case ::trelm::test::OrdinaryUser::Outcome::Ran:                                            \
            EXPECT_EQ(ordinaryStatus, 0) << "as uid 65534:\n" << ordinaryOutput;                   \
            EXPECT_NE(ordinaryOutput.find("[  PASSED  ] 1 test."), std::string::npos)              \
                << "as uid 65534, the test did not run and pass:\n"                                \
                << ordinaryOutput;                                                                 \
            return;                                                                                \
        case ::trelm::test::OrdinaryUser::Outcome::CannotSwitch:                                   \
            QUARN_SKIP_MISSING("cannot run as an ordinary user: " << ordinaryOutput);              \
        }                                                                                          \
    } while (false)
