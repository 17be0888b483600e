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
  kReply,      // server: "1" or "0" followed by the reason (also a refused hello's answer)
};

struct Message {
  MessageType type = MessageType::kReply;
  std::string payload;
  std::vector<int> descriptors;  // received ones are the receiver's to close
};

// Payloads hold at most a description and its folder.
constexpr size_t kMaxPayload = 2 * 1024 * 1024;

// Sends the whole message; false when the peer is gone or the socket takes no more (a
// non-blocking socket that is full: a peer that does not read its answers; a blocking one past
// its send time-out).
bool message_Send(int socket, const Message& message);

// Gathers one message at a time from what a socket has, in as many reads as the bytes take, so
// that a reader never waits for a peer that sends part of a message and stops.
class MessageReader {
 public:
  enum class Status { kPending, kWhole, kBroken };  // kBroken: closed, failed or malformed
  MessageReader() = default;
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // One read of what the socket has now, never more than the message lacks; kWhole with the
  // message in *out (and the reader empty again).
  Status Read(int socket, Message* out);
  // Whether a message has begun to arrive.
  bool started() const { return !bytes_.empty() || !descriptors_.empty(); }

 private:
  void Drop();

  std::string bytes_;
  std::vector<int> descriptors_;
};

// Waits at most timeoutMs in all for a whole message; false on a time-out, a closed socket or a
// malformed message.
bool message_Receive(int socket, Message* out, int timeoutMs);
