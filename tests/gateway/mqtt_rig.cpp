/*
 * Runs the programs of an MQTT test as child processes: a mosquitto broker, its command-line
 * clients, a simulated controller and the gateway. Child starts each of them with its output going
 * to files, and the other types read those files to learn what was printed. Waits are polls with a
 * time limit, made through waitFor. A Broker must be up before clients are given its port, and a
 * ServedController before brix or startGateway, which find it by its name and runtime folder.
 */
#include "mqtt_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback_port.h"

namespace {

// The options common to both clients, with quality of service 1, so deliveries are acknowledged;
// the caller's own options follow.
std::vector<std::string> clientArguments(const char* program, const Broker& broker,
                                         std::vector<std::string> extra) {
  std::vector<std::string> argv{program, "-h", "127.0.0.1", "-p", std::to_string(broker.port()),
                                "-q",    "1"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

}  // namespace

// The mode is set by chmod after the write, so the process's umask does not narrow it.
std::string writeWithMode(const TempDir& folder, const std::string& name, const std::string& text,
                          mode_t mode) {
  const std::string path = folder.write(name, text);
  chmod(path.c_str(), mode);
  return path;
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0.
bool waitFor(const std::function<bool()>& ready, int limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Child::Child(std::vector<std::string> argv, const Environment& environment) {
  // Built before the fork: the child of a threaded test calls nothing that allocates.
  std::vector<std::string> variables = childEnvironment(environment);
  const std::vector<char*> args = pointersTo(argv);
  const std::vector<char*> envp = pointersTo(variables);
  const std::string outPath = files_.file("out");
  const std::string errPath = files_.file("err");
  pid_ = fork();
  // The parent leaves here, and so does a failed fork: pid_ is then -1, which finished() reports
  // as ended and signal() leaves alone.
  if (pid_ != 0) return;
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  execvpe(args[0], args.data(), envp.data());
  // Reached only when the program could not be started. 127 is the shell's code for a command not
  // found, and 126 above marks a failure to open the standard streams.
  _exit(127);
}

Child::~Child() {
  if (!finished()) {
    signal(SIGKILL);
    wait();
  }
}

// The guard matters: a reaped process number may already belong to another process, and kill with
// -1 would reach every process it may signal.
void Child::signal(int number) const {
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

std::string Child::out() const {
  return readFile(files_.file("out"));
}

std::string Child::err() const {
  return readFile(files_.file("err"));
}

// Collects the exit status without blocking. A child can be reaped only once, so reaped_ keeps
// later calls from asking again.
bool Child::finished() {
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_ || pid_ <= 0;
}

// A child still running at the limit is killed, so this returns in any case. Death by a signal
// gives 128 plus its number, as in a shell: 137 after SIGKILL (9), 143 after SIGTERM (15).
int Child::wait(int limitMs) {
  if (!waitFor([this] { return finished(); }, limitMs)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

// A free port can be taken before the broker binds it, hence up to ten attempts. port_ stays 0
// when all of them fail.
Broker::Broker(std::string extra) : extra_(std::move(extra)) {
  for (int attempt = 0; attempt < 10 && port_ == 0; ++attempt) {
    const int port = loopback_FreePort();
    if (startOn(port)) port_ = port;
  }
}

Broker::~Broker() {
  stop();
}

// port_ is kept, so a later start() brings the broker back where its clients expect it.
void Broker::stop() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->wait();
  process_.reset();
}

void Broker::start() {
  startOn(port_);
}

// Succeeds only if the port accepts and the process still lives: when another program holds the
// port, a connection works although this broker has ended.
bool Broker::startOn(int port) {
  // Started by root, mosquitto would become user mosquitto, who cannot read the test's files.
  const std::string user = geteuid() == 0 ? "user root\n" : "";
  const std::string config = folder_.write(
      "mosquitto.conf", user + "per_listener_settings true\nlistener " + std::to_string(port) +
                            " 127.0.0.1\n" + extra_ + "\npersistence false\nlog_dest stderr\n");
  process_ = std::make_unique<Child>(std::vector<std::string>{"mosquitto", "-c", config});
  // A port taken in the meantime ends the broker; the caller tries another.
  if (waitFor([&] { return loopback_Accepts(port) || process_->finished(); }) &&
      !process_->finished()) {
    return true;
  }
  process_.reset();
  return false;
}

Subscriber::Subscriber(const Broker& broker, const std::string& filter,
                       std::vector<std::string> extra) {
  // With -v each message is printed as its topic, a space and the payload, the form that
  // lastPayload and waitForMessage take apart.
  extra.insert(extra.end(), {"-v", "-t", filter});
  process_ = std::make_unique<Child>(clientArguments("mosquitto_sub", broker, extra));
}

std::vector<std::string> Subscriber::lines() const {
  std::vector<std::string> lines;
  std::istringstream text(process_->out());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::string Subscriber::lastPayload(const std::string& topic) const {
  // The space ends the topic, so a search for a/b does not match a line of a/bc.
  const std::string head = topic + " ";
  std::string last;
  for (const std::string& line : lines()) {
    if (line.compare(0, head.size(), head) == 0) last = line.substr(head.size());
  }
  return last;
}

// Every poll reads the output from its start, so a message that came before the call counts too,
// and the first accepted one is returned. An empty result means none came in time, or that an
// empty payload was accepted.
std::string Subscriber::waitForMessage(const std::string& topic,
                                       const std::function<bool(const std::string&)>& accept,
                                       int limitMs) const {
  std::string found;
  const std::string head = topic + " ";
  waitFor(
      [&] {
        for (const std::string& line : lines()) {
          if (line.compare(0, head.size(), head) == 0 && accept(line.substr(head.size()))) {
            found = line.substr(head.size());
            return true;
          }
        }
        return false;
      },
      limitMs);
  return found;
}

bool mqtt_Publish(const Broker& broker, const std::string& topic, const std::string& payload,
                  std::vector<std::string> extra) {
  extra.insert(extra.end(), {"-t", topic, "-m", payload});
  return Child(clientArguments("mosquitto_pub", broker, extra)).wait() == 0;
}

ServedController::ServedController() {
  static int made = 0;
  // Process number and counter keep the names apart between test processes and within one.
  name_ = "mqtt" + std::to_string(getpid()) + "-" + std::to_string(made++);
  server_ = std::make_unique<Child>(
      std::vector<std::string>{BRIX_TOOL_PATH, "sim", "serve", "--name", name_},
      Environment{{"XDG_RUNTIME_DIR", runtime_.path()}});
  // Waits for the server's own line, so that nobody attaches too early; a server that ends also
  // stops the wait.
  waitFor([this] {
    return server_->out().find("serving " + name_ + "\n") != std::string::npos ||
           server_->finished();
  });
}

ServedController::~ServedController() {
  server_->signal(SIGTERM);
  server_->wait();
}

Environment ServedController::attachment() const {
  return {{"XDG_RUNTIME_DIR", runtime_.path()}, {"BRIX_SIM_ATTACH", name_}};
}

// A failed command gives an empty text, just as a successful one that prints nothing does.
std::string ServedController::brix(std::vector<std::string> args) const {
  args.insert(args.begin(), {BRIX_TOOL_PATH, "--attach", name_});
  Child run(args, {{"XDG_RUNTIME_DIR", runtime_.path()}});
  return run.wait() == 0 ? run.out() : "";
}

// Returns once the process is started, without waiting until the gateway is ready.
std::unique_ptr<Child> startGateway(const ServedController& controller, const std::string& config) {
  return std::make_unique<Child>(std::vector<std::string>{BRIX_GATEWAY_PATH, "--config", config},
                                 controller.attachment());
}
