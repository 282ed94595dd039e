// The intro program as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Binary() {
  const char* path = std::getenv("INTRO_BINARY");
  return path != nullptr ? path : "build/intro";
}

struct Result {
  int exit_code = -1;
  std::string output;
};

// Runs `args` through the shell with the intro binary first; collects standard output
// and standard error together when `both`.
Result Sh(const std::string& args, bool both = false) {
  const std::string command = Binary() + " " + args + (both ? " 2>&1" : "");
  FILE* p = ::popen(command.c_str(), "r");
  Result r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Cli, RedirectedToAFileTheMessageIsExactlyElevenLines) {
  const std::string path = ::testing::TempDir() + "/message.txt";
  ASSERT_EQ(Sh("--display none > " + path).exit_code, 0);
  const std::string message = Slurp(path);
  int lines = 0;
  size_t at = 0;
  while (at < message.size()) {
    ASSERT_EQ(static_cast<unsigned char>(message[at]), 0xFE) << "line " << lines + 1;
    const size_t end = message.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, 11);
  EXPECT_EQ(message.substr(message.size() - 4), ". \r\n");
}

TEST(Cli, OutputFaultsAreNotReported) {
  struct Case { const char* name; const char* redirect; };
  for (const Case& c : {Case{"reader goes away", "| head -c 1 > /dev/null; exit ${PIPESTATUS[0]}"},
                        Case{"no standard output", ">&-"}, Case{"full disk", "> /dev/full"}}) {
    const std::string command = std::string("bash -c '") + Binary() + " --display none " + c.redirect + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
  }
}

TEST(Cli, BadOptionsNameThemselvesAndRunNothing) {
  const char* bad[] = {"--frobnicate", "--display tv", "--speed 0", "--speed fast", "--size 640",
                       "--shot 0:a.png", "--shot 1128:a.png", "--shot 5:a.jpg", "--record a.avi",
                       "--trace"};
  for (const char* args : bad) {
    const Result r = Sh(std::string(args) + " --display none", true);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_NE(r.output.find("intro: "), std::string::npos) << args;
    EXPECT_NE(r.output.find("usage: intro"), std::string::npos) << args;
    EXPECT_EQ(r.output.find('\xFE'), std::string::npos) << args << ": the intro ran";
  }
  EXPECT_EQ(Sh("--help").exit_code, 0);
  EXPECT_NE(Sh("--version").output.find("intro "), std::string::npos);
}

TEST(Cli, ScreenFilesByTheirNames) {
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid()) + "_";
  std::vector<std::string> made;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    made.push_back(dir + name);
    return dir + name;
  };
  std::string wide(128, '\0');  // a SAUCE record: ANSI art 132 columns wide
  wide.replace(0, 7, "SAUCE00");
  wide[94] = 1;
  wide[95] = 1;
  wide[96] = static_cast<char>(132);
  struct Case {
    const char* name;
    std::string path;
    int exit_code;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {"ANSI art", write("art.ANS", "\x1b[1;33mhello\r\n"), 0, ""},
      {"a wide NFO", write("wide.nfo", "hello" + wide), 0, "drawn 132 columns wide, cut to 80"},
      {"an image of 4000 bytes", write("screen.bin", std::string(4000, '\x07')), 0, ""},
      {"an image of 3999 bytes", write("short.bin", std::string(3999, '\x07')), 2, "exactly 4000 bytes"},
      {"another kind of file", write("notes.txt", "hello"), 2, "neither an 80x25 image (.bin) nor text art"},
      {"a missing file", dir + "missing.ans", 2, "cannot read screen file"},
  };
  for (const Case& c : cases) {
    const std::string err = dir + "screen_stderr.txt";
    const Result r = Sh("--display none --screen '" + c.path + "' 2> " + err);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.output.find('\xFE') != std::string::npos, c.exit_code == 0) << c.name << ": the intro ran";
    const std::string said = Slurp(err);
    if (*c.says == '\0') {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
    if (c.exit_code != 0) {
      EXPECT_NE(said.find(c.path), std::string::npos) << c.name << ": " << said;
    }
    std::remove(err.c_str());
  }
  for (const std::string& path : made) std::remove(path.c_str());
}

TEST(Cli, ATraceThatCannotBeWrittenIsRefused) {
  EXPECT_EQ(Sh("--display none --trace /nonexistent/dir/t.txt", true).exit_code, 2);
}

}  // namespace
