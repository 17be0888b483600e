// The panel's access token: random, in the page's URL, checked on every request.
#pragma once

#include <string>
#include <string_view>

// 32 hexadecimal digits (128 bits) from the system's random source; "" when it cannot be read.
std::string panel_NewToken();
// Compares a request's token with the panel's in time that does not depend on where they differ.
bool panel_TokenMatches(std::string_view given, std::string_view expected);
