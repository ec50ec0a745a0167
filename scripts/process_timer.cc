// Times whole processes, start to exit, in alternating runs: round after
// round, each command once, so that a change in the machine's load falls
// on all commands alike. scripts/time_process.sh builds and drives it.
//
// Usage: process_timer ROUNDS WARMUP COMMANDS
// COMMANDS is a file of one command a line, fields separated by tabs:
//   NAME  EVERY  INPUT  PROGRAM  [ARGUMENT ...]
// The command runs in every EVERY-th round (1: every round) with INPUT as
// standard input and standard output and error on /dev/null. The first
// WARMUP rounds are not counted. Prints one line a command:
//   NAME  RUNS  MEDIAN_MS  MIN_MS  Q1_MS  Q3_MS
// and ends with status 1 when a command fails or ends with a status other
// than 0.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  int every = 1;
  std::string input;
  std::vector<std::string> argv;
  std::vector<double> times;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One run of the command; its time in seconds, or a negative number when
// it could not start or did not end with status 0.
double runOnce(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, command.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = now();
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double end = now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return end - start;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: process_timer ROUNDS WARMUP COMMANDS\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::ifstream commandFile(argv[3]);
  std::vector<Command> commands;
  for (std::string line; std::getline(commandFile, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    Command command;
    std::string every;
    std::getline(fields, command.name, '\t');
    std::getline(fields, every, '\t');
    std::getline(fields, command.input, '\t');
    command.every = std::max(1, std::atoi(every.c_str()));
    for (std::string a; std::getline(fields, a, '\t');) command.argv.push_back(a);
    if (command.argv.empty()) {
      std::fprintf(stderr, "process_timer: no program for %s\n", command.name.c_str());
      return 2;
    }
    commands.push_back(std::move(command));
  }
  for (int round = 0; round < warmup + rounds; ++round) {
    for (Command& command : commands) {
      if (round % command.every != 0) continue;
      const double seconds = runOnce(command);
      if (seconds < 0) {
        std::fprintf(stderr, "process_timer: %s failed\n", command.name.c_str());
        return 1;
      }
      if (round >= warmup) command.times.push_back(seconds);
    }
  }
  for (const Command& command : commands) {
    if (command.times.empty()) continue;
    std::printf("%s\t%zu\t%.4f\t%.4f\t%.4f\t%.4f\n", command.name.c_str(), command.times.size(),
                quantile(command.times, 0.5) * 1e3, quantile(command.times, 0) * 1e3,
                quantile(command.times, 0.25) * 1e3, quantile(command.times, 0.75) * 1e3);
  }
  return 0;
}
