// JSON text for the BrixSim.h functions that answer in JSON.
#pragma once

#include <string>

// text as a JSON string, quotes included. Bytes that are not well-formed UTF-8 become U+FFFD,
// each ill-formed piece one, so that the result is valid JSON whatever the bytes.
std::string jsontext_Quoted(const std::string& text);
// text as a JSON string, or null when it is empty.
std::string jsontext_StringOrNull(const std::string& text);
