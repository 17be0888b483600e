// The messages between a served controller and its attached processes, over a Unix stream
// socket: a type, a length, the payload, and descriptors passed along with the first bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class MessageType : uint32_t {
  kHello = 1,  // client: its command name (its pid the server takes from the socket)
  kWelcome,    // server: the slots' shared events as descriptors
  kReset,      // client: the description's folder, '\0', its text
  kSave,       // client: write the memory images now
  kReply,      // server: "1" or "0" followed by the reason
};

struct Message {
  MessageType type = MessageType::kReply;
  std::string payload;
  std::vector<int> descriptors;  // received ones are the receiver's to close
};

// Payloads hold at most a description and its folder.
constexpr size_t kMaxPayload = 2 * 1024 * 1024;

bool message_Send(int socket, const Message& message);
// Waits at most timeoutMs for each part (-1: without limit); false on an error, a time-out, a
// closed socket or a malformed message.
bool message_Receive(int socket, Message* out, int timeoutMs);
