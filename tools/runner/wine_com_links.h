// A Windows program under Wine opens COM<n> through the link dosdevices/com<n> of its Wine
// prefix. While such a program runs under the runner, those links lead to the virtual
// controller's lines, and whatever the prefix had there before comes back at the end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class WineComLinks {
 public:
  // Links com<n> to each line (COM number to its device path) when the program is one of Wine's
  // (its name starts with "wine"), in the prefix the environment names (WINEPREFIX, else
  // HOME/.wine). A prefix without a dosdevices folder, or a com<n> that is no link, is left
  // alone, saying so on stderr.
  WineComLinks(const std::vector<std::string>& program, const std::vector<std::string>& environment,
               const std::map<int, std::string>& lines);
  // Puts back each link that still leads where this one made it lead.
  ~WineComLinks();
  WineComLinks(const WineComLinks&) = delete;
  WineComLinks& operator=(const WineComLinks&) = delete;

 private:
  struct Link {
    std::string path;
    std::string line;
    std::optional<std::string> before;  // the target it had, none when there was no link
  };
  std::vector<Link> links_;
};
