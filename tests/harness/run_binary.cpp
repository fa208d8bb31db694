/*
 * Starts a child process with its output sent to temporary files, waits for it, and returns its
 * exit code and output as strings. Files instead of pipes let the child write any amount while the
 * parent simply waits. RunGame puts the game's path in front of the arguments and hands over to
 * RunProcess.
 */
#include "harness/run_binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "harness/harness.h"

extern char** environ;

namespace rd::test {

namespace {
// A file that can't be opened yields an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// argv must hold at least the program name, since args[0] is read.
RunResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  TempDir tmp;
  std::string outPath = tmp.path() + "/out", errPath = tmp.path() + "/err";
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (auto& e : env) {
    // "NAME=value" sets; a bare "NAME" takes the variable out.
    const std::string name = e.substr(0, e.find('='));
    // The "=" in the match keeps a change to "FOO" from removing "FOOBAR=1".
    std::erase_if(envStore, [&](const std::string& have) { return have.rfind(name + "=", 0) == 0; });
    if (e.find('=') != std::string::npos) envStore.push_back(e);
  }
  // Pointers are taken after the last change to envStore, because growing it could move the
  // strings.
  std::vector<char*> cenv;
  for (auto& e : envStore) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  RunResult r;
  if (posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 11 reports 139, as a shell would; a failed spawn leaves -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

RunResult RunGame(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{RINGDROP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env);
}

}  // namespace rd::test
