// watch with a device that falls silent on its port and answers again later:
// the light check finds it gone (which costs the library's full time-outs,
// about half a minute), and when it answers again it is loaded again. In the
// program of long cases.
#include "CliEmulatorTest.h"

#include <csignal>

using CliWatchSilentTest = CliEmulatorTest;

TEST_F(CliWatchSilentTest, ADeviceThatFallsSilentAndAnswersAgainIsLoadedAgain) {
    WriteLocal("a.cfg", Pattern(180, 61));
    cli::test::CliRunner runner;
    Prepare(runner);
    runner.Start({"--json", "watch", "put", "a.cfg"});
    const std::string found = R"("type":"device","port":4,"name":"COM4","event":"found")";
    const std::string loaded =
        R"("type":"result","port":4,"command":"put","file":"a.cfg","ok":true)";
    ASSERT_TRUE(runner.WaitForOutput(loaded, std::chrono::seconds(30))) << runner.Peek().out;

    // Silent on the same port, the link unchanged; meanwhile it loses its
    // files, as a device that was reset.
    device.addFault("*=silent");
    ASSERT_TRUE(
        runner.WaitForOutput(R"("port":4,"name":"COM4","event":"gone")", std::chrono::seconds(90)))
        << runner.Peek().out << runner.Peek().err;
    device.clearFiles();
    device.clearFaults();

    ASSERT_TRUE(runner.WaitForOutput(loaded, std::chrono::seconds(60), 2))
        << runner.Peek().out << runner.Peek().err;
    EXPECT_EQ(DeviceContent("a.cfg"), Pattern(180, 61));
    runner.Signal(SIGTERM);
    const auto result = runner.Finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::size_t founds = 0;
    for (std::size_t at = result.out.find(found); at != std::string::npos;
         at = result.out.find(found, at + 1)) {
        ++founds;
    }
    EXPECT_EQ(founds, 2u) << result.out;
    EXPECT_EQ(device.requestCount(devsim::cmd::CreateNvFile), 2u);
}
