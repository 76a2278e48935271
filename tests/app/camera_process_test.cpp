// The camera commands typed into a running server on its standard input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/corvane_process.h"
#include "support/scratch_dir.h"

namespace camera_process_test {

namespace {

using corvaneproc::Launch;
using corvaneproc::ServerProcess;

// The server starts in an empty scratch home, and nothing is typed until it has printed its build
// line, so every command reaches a console that is fully started.
TEST(CameraProcess, TypedCameraCommandsAnswerAndKeepWhatTheyRefuse) {
  const std::filesystem::path home = scratchDir();
  ServerProcess server(home, Launch());
  ASSERT_TRUE(server.waitForOutput("Corvane build: ")) << server.output;
  // The refusal is matched exactly as the server prints it, with its trailing newline, so any
  // change to the message's wording fails this test.
  const std::string unknownMode = "Unrecgonized mode. Should be 'Static','Object','ObjectFoward' or 'Normal'\n";
  struct Case {
    const char* line;
    const char* answer;  // printed after the echoed line
  };
  // Each case pairs a typed line with the exact text expected after the server echoes it; an empty
  // answer means an accepted setting prints nothing at all.
  const Case cases[] = {
      {"cam_mode Object Normal", ""},
      {"cam_mode Orbit Static", unknownMode.c_str()},
      {"freeform 2", "freeform only takes the values 0 and 1\n"},
      {"freeform 0", ""},
      {"freeform", "freeform 0\nfreeform 0/1 - Enabled/disables freeform camera\n"},
      {"shake 0.5", ""},
      {"cam_offset 1 2", "cam_offset x y z - Sets the offset of the camera in Object/ObjectForward positional mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Searching starts at this mark, so text printed by an earlier case cannot satisfy this one.
    const std::size_t mark = server.output.size();
    // A marker line behind each command shows where its answer ends.
    server.send(std::string(c.line) + "\necho done\n");
    // The marker's echo must follow the answer directly, so any extra line the command printed
    // makes the match fail.
    ASSERT_TRUE(server.waitForOutput(std::string("> ") + c.line + "\n" + c.answer + "> echo done\n", mark))
        << server.output.substr(mark);
  }
  // SIGINT is the ordinary stop: the server has to end by itself with exit status zero rather than
  // be killed by the signal.
  const int status = server.stopWith(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The camera starts with config.cfg's free-form switch, not its own default.
TEST(CameraProcess, TheCameraStartsWithConfigsFreeformSwitch) {
  const std::filesystem::path home = scratchDir();
  std::filesystem::create_directories(home / "Corvane");
  // The switch is written in the user folder under the scratch home, with CRLF line ends, and a
  // bare freeform query must then report 0.
  std::ofstream(home / "Corvane" / "config.cfg", std::ios::binary) << "[General]\r\nbFreeformCamera = FALSE\r\n";
  ServerProcess server(home, Launch());
  ASSERT_TRUE(server.waitForOutput("Corvane build: ")) << server.output;
  const std::size_t mark = server.output.size();
  server.send("freeform\n");
  ASSERT_TRUE(server.waitForOutput("> freeform\nfreeform 0\n", mark)) << server.output.substr(mark);
  const int status = server.stopWith(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

}  // namespace camera_process_test
