// The panel's HTTP server: the page's files, the state as JSON and as an event stream, the
// actions, memory pages and the trace file, every one behind the access token but the icon.
#include "panel.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "BrixSim.h"
#include "json_dump.h"
#include "panel_actions.h"
#include "panel_assets.h"
#include "panel_hub.h"
#include "panel_memory.h"
#include "panel_server.h"
#include "panel_token.h"

using nlohmann::json;

namespace {

// An event stream occupies a worker of the server for as long as the page is open; the other
// workers stay free for the page's requests.
constexpr int kMaxStreams = 4;
constexpr size_t kWorkers = kMaxStreams + 4;
constexpr int kStreamWaitMs = 1000;
// A comment line keeps idle streams open through proxies and shows a closed page at once.
constexpr int kKeepAliveEvery = 15;
constexpr size_t kLargestBody = 64 * 1024;
constexpr const char* kJson = "application/json";
constexpr size_t kTracePiece = 64 * 1024;

// The page's icon, which browsers ask for without the token, carries no data of the controller.
constexpr const char* kIconPath = "/favicon.svg";
constexpr const char* kDefaultIconPath = "/favicon.ico";

struct Panel {
  PanelServer server{kWorkers};
  std::string token;
  std::unique_ptr<StateHub> hub;
};

std::mutex gPanelMutex;  // guards gPanel: start and stop
std::unique_ptr<Panel> gPanel;

void sendJson(httplib::Response& response, const json& body, int status = 200) {
  response.status = status;
  response.set_content(jsondump_Text(body), kJson);
}

void sendError(httplib::Response& response, int status, const std::string& reason) {
  sendJson(response, {{"error", reason}}, status);
}

// The page links its files with the token, which the server writes into it.
std::string withToken(const PanelAsset& asset, const std::string& token) {
  std::string text(reinterpret_cast<const char*>(asset.data), asset.size);
  const std::string placeholder = "__PANEL_TOKEN__";
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + token.size())) {
    text.replace(at, placeholder.size(), token);
  }
  return text;
}

// Each file is made once, with the token in it, as the panel starts.
void serveAssets(Panel& panel) {
  for (size_t i = 0; i < kPanelAssetCount; ++i) {
    const PanelAsset& asset = kPanelAssets[i];
    const std::string path = asset.path;
    auto handler = [content = withToken(asset, panel.token), &asset](const httplib::Request&,
                                                                     httplib::Response& response) {
      response.set_header("Cache-Control", "no-store");
      response.set_content(content, asset.contentType);
    };
    panel.server.Get(path, handler);
    if (path == "/index.html") panel.server.Get("/", handler);
    if (path == kIconPath) panel.server.Get(kDefaultIconPath, handler);
  }
}

// One server-sent event: its name, the hub's version as id, and JSON data on one line.
std::string event(const char* name, uint64_t version, const json& data) {
  return std::string("event: ") + name + "\nid: " + std::to_string(version) +
         "\ndata: " + jsondump_Text(data) + "\n\n";
}

void serveEvents(Panel& panel, const httplib::Request&, httplib::Response& response) {
  if (!panel.hub->StreamOpened(kMaxStreams)) {
    return sendError(response, 503, "too many open panels");
  }
  response.set_header("Cache-Control", "no-store");
  // The stream's progress, kept across the provider's calls.
  struct Progress {
    bool started = false;
    uint64_t since = 0;
    int idle = 0;
  };
  auto progress = std::make_shared<Progress>();
  response.set_chunked_content_provider(
      "text/event-stream",
      [&panel, progress](size_t, httplib::DataSink& sink) {
        if (!progress->started) {
          progress->started = true;
          const json state = panel.hub->Current(&progress->since);
          const std::string text = event("state", progress->since, state);
          return sink.write(text.data(), text.size());
        }
        json changed;
        progress->since = panel.hub->WaitChanges(progress->since, kStreamWaitMs, &changed);
        if (panel.hub->stopping()) return false;
        std::string text;
        if (!changed.empty()) {
          text = event("update", progress->since, changed);
          progress->idle = 0;
        } else if (++progress->idle >= kKeepAliveEvery) {
          text = ": keep-alive\n\n";
          progress->idle = 0;
        }
        return text.empty() ? sink.is_writable() : sink.write(text.data(), text.size());
      },
      [&panel](bool) { panel.hub->StreamClosed(); });
}

int memoryNamed(const std::string& name) {
  if (name == "eeprom") return BRIXSIM_MEMORY_EEPROM;
  if (name == "sram") return BRIXSIM_MEMORY_SRAM;
  return -1;
}

// A page number: decimal digits only, few enough that every one fits the memory's pages' range.
bool pageNumber(const std::string& text, uint32_t* page) {
  constexpr size_t kMostDigits = 9;
  if (text.empty() || text.size() > kMostDigits ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *page = static_cast<uint32_t>(std::stoul(text));
  return true;
}

void serveMemory(const httplib::Request& request, httplib::Response& response) {
  const int memory = memoryNamed(request.get_param_value("memory"));
  uint32_t page = 0;
  const json content = memory >= 0 && pageNumber(request.get_param_value("page"), &page)
                           ? panel_ReadPage(memory, page)
                           : json();
  if (content.is_null()) return sendError(response, 404, "no such memory page");
  sendJson(response, content);
}

// Sends the controller's trace file as far as it is written now, in pieces, so that a long trace
// is never held in memory whole.
void serveTrace(httplib::Response& response) {
  const std::string path = brixsim_TracePath();
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary | std::ios::ate);
  if (path.empty() || !*file) return sendError(response, 404, "no waveform trace is recorded");
  const auto size = static_cast<size_t>(file->tellg());
  file->seekg(0);
  response.set_header("Content-Disposition", "attachment; filename=\"trace.vcd\"");
  response.set_content_provider(
      size, "text/plain; charset=us-ascii",
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char piece[kTracePiece];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(piece, static_cast<std::streamsize>(std::min(length, sizeof piece)));
        const std::streamsize got = file->gcount();
        return got > 0 && sink.write(piece, static_cast<size_t>(got));
      });
}

// The answer names the hub's version after the action, from which on events show its effect.
void serveAction(StateHub& hub, const httplib::Request& request, httplib::Response& response) {
  const json arguments = json::parse(request.body, nullptr, false);
  if (arguments.is_discarded()) return sendError(response, 400, "the body is no JSON");
  const std::string refused = panel_Apply(request.matches[1].str(), arguments);
  if (!refused.empty()) return sendError(response, 400, refused);
  sendJson(response, {{"ok", true}, {"version", hub.Refresh()}});
}

// Every answer: the page may use only what the panel serves, shows in no other page's frame and
// sends its URL, token included, to no one.
const httplib::Headers kSecurityHeaders = {
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
};

void route(Panel& panel) {
  panel.server.set_default_headers(kSecurityHeaders);
  panel.server.set_pre_routing_handler(
      [&panel](const httplib::Request& request, httplib::Response& response) {
        if (request.path == kIconPath || request.path == kDefaultIconPath ||
            panel_TokenMatches(request.get_param_value("token"), panel.token)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        sendError(response, 403, "this page needs the token of the panel's URL");
        return httplib::Server::HandlerResponse::Handled;
      });
  serveAssets(panel);
  panel.server.Get("/api/state", [&panel](const httplib::Request&, httplib::Response& response) {
    uint64_t version = 0;
    sendJson(response, panel.hub->Current(&version));
  });
  panel.server.Get("/api/events",
                   [&panel](const httplib::Request& request, httplib::Response& response) {
                     serveEvents(panel, request, response);
                   });
  panel.server.Get("/api/memory", serveMemory);
  panel.server.Get("/api/trace", [](const httplib::Request&, httplib::Response& response) {
    serveTrace(response);
  });
  panel.server.Post(R"(/api/action/([a-z-]+))",
                    [&panel](const httplib::Request& request, httplib::Response& response) {
                      serveAction(*panel.hub, request, response);
                    });
}

std::string urlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

bool panel_Start(const PanelOptions& options, std::string* url, std::string* error) {
  std::lock_guard<std::mutex> guard(gPanelMutex);
  if (gPanel != nullptr) {
    *error = "the front panel is already running";
    return false;
  }
  auto panel = std::make_unique<Panel>();
  panel->token = panel_NewToken();
  if (panel->token.empty()) {
    *error = "no random source for the panel's token";
    return false;
  }
  panel->hub = std::make_unique<StateHub>();
  panel->server.set_payload_max_length(kLargestBody);
  // The library's default shares the port with any later socket of the user (SO_REUSEPORT),
  // which could then take the panel's connections: the panel keeps its port to itself.
  panel->server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  route(*panel);
  const int port =
      options.port == 0
          ? panel->server.bind_to_any_port(options.address)
          : (panel->server.bind_to_port(options.address, options.port) ? options.port : -1);
  if (port <= 0) {
    *error = "cannot listen on " + options.address + ":" + std::to_string(options.port);
    return false;
  }
  if (!panel->server.Start()) {
    *error = "the panel's server did not start";
    return false;
  }
  *url =
      "http://" + urlHost(options.address) + ":" + std::to_string(port) + "/?token=" + panel->token;
  gPanel = std::move(panel);
  return true;
}

void panel_Stop() {
  std::unique_ptr<Panel> panel;
  {
    std::lock_guard<std::mutex> guard(gPanelMutex);
    panel = std::move(gPanel);
  }
  if (panel == nullptr) return;
  panel->hub->Stop();
  panel->server.Stop();
}
