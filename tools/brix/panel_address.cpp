/*
 * Splits the text at its last colon into address and port, checks each half, and reports bad input
 * as a UsageError. Without a colon the whole text is the port and the address keeps its default.
 */
#include "panel_address.h"

#include "arguments.h"
#include "output.h"

namespace {
constexpr uint32_t kMaxPort = 65535;
}  // namespace

PanelOptions paneladdress_Parse(const std::string& text) {
  PanelOptions options;
  if (text.empty()) return options;
  // The last colon, since an IPv6 address has its own: "[::1]:8080" gives "[::1]" and "8080". A
  // bare "::1" gives ":" and "1", and the colon left in the address gets it refused below.
  const size_t colon = text.rfind(':');
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (colon != std::string::npos) {
    std::string address = text.substr(0, colon);
    // A leading bracket opens an IPv6 address: it must close and hold something.
    const bool bracketed = !address.empty() && address.front() == '[';
    const bool closed = address.size() > 2 && address.back() == ']';
    if (bracketed && closed) address = address.substr(1, address.size() - 2);
    if (address.empty() || (bracketed && !closed) ||
        (!bracketed && address.find(':') != std::string::npos)) {
      throw UsageError(
          "--panel takes [ADDRESS:]PORT (an IPv6 address in brackets, [::1]:8080), "
          "not '" +
          text + "'");
    }
    options.address = address;
  }
  uint32_t number = 0;
  try {
    // The number parser's own refusal is replaced by one that shows the whole argument.
    number = arguments_Number(port, "--panel port");
  } catch (const UsageError&) {
    throw UsageError("--panel takes [ADDRESS:]PORT, not '" + text +
                     "' (write --panel=PORT, or the description before --panel)");
  }
  if (number > kMaxPort) throw UsageError("--panel port " + port + " is beyond 0..65535");
  options.port = static_cast<int>(number);
  return options;
}
