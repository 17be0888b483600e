// BrixSim.h: the served controller (what this process serves or is attached to).
#include <string>

#include "BrixSim.h"
#include "api/json_text.h"
#include "api/thread_text.h"
#include "controller.h"

namespace {

// Joins the parts by hand, so each text must pass through jsontext_Quoted or jsontext_StringOrNull
// to stay valid JSON. The clock mode comes from brixsim_RealTime, which takes the controller's
// lock itself; brixsim_ServedStatus calls this without holding it.
std::string statusJson(const ServedStatus& status) {
  std::string lines;
  for (const ServedLineInfo& line : status.lines) {
    // The separator depends on the text so far: the first entry gets none, each later one starts
    // with a comma.
    lines += std::string(lines.empty() ? "" : ", ") + "{\"com\": " + std::to_string(line.com) +
             ", \"path\": " + jsontext_Quoted(line.link) +
             ", \"device\": " + jsontext_Quoted(line.device) + "}";
  }
  std::string processes;
  for (const ServedProcess& process : status.processes) {
    processes += std::string(processes.empty() ? "" : ", ") +
                 "{\"pid\": " + std::to_string(process.pid) +
                 ", \"command\": " + jsontext_Quoted(process.command) + "}";
  }
  return "{\"name\": " + jsontext_Quoted(status.name) +
         ", \"description\": " + jsontext_StringOrNull(status.descriptionPath) +
         ", \"serverPid\": " + std::to_string(status.serverPid) +
         ", \"uptimeMs\": " + std::to_string(status.uptimeMs) +
         ", \"running\": " + (status.running ? "true" : "false") +
         ", \"clock\": " + (brixsim_RealTime() != 0 ? "\"real time\"" : "\"stepped\"") +
         ", \"lines\": [" + lines + "], \"processes\": [" + processes +
         "], \"lockRecoveries\": " + std::to_string(status.lockRecoveries) + "}";
}

}  // namespace

// Gives an empty text, not null, when there is no served controller, unlike brixsim_ServedStatus.
const char* brixsim_ServedName(void) {
  Served* const served = Controller::Instance().served();
  return served != nullptr ? served->name().c_str() : "";
}

const char* brixsim_ServeError(void) {
  return Controller::Instance().serveError().c_str();
}

// Null means no served controller or no memory left for the text. The text lasts until this
// thread's next call of the same kind.
const char* brixsim_ServedStatus(void) {
  Served* const served = Controller::Instance().served();
  if (served == nullptr) return nullptr;
  return threadtext_Keep(ThreadTextKind::kServedStatus, statusJson(served->Status()));
}

int brixsim_StopServing(void) {
  Served* const served = Controller::Instance().served();
  // Having nothing to stop counts as success: Stop runs only when this process is serving, and 0
  // comes back only when Stop fails.
  return served == nullptr || !served->serving() || served->Stop() ? 1 : 0;
}
