// The served controller's messages on Linux, whose recvmsg takes passed descriptors
// close-on-exec at once (MSG_CMSG_CLOEXEC).
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "served/served_messages.h"

namespace {

// Sends and gathers messages framed as a type and a length, both in the machine's own byte order,
// followed by the payload. The sender loops until header and payload are out. The reader takes the
// header first and then only what its length announces, keeping partial bytes and received
// descriptors between calls. The blocking receive alternates such reads with poll until a
// deadline.
constexpr size_t kMaxDescriptors = 16;
constexpr size_t kReadChunk = 64 * 1024;

struct Header {
  uint32_t type;
  uint32_t length;
};

// The monotonic clock does not jump when the wall clock is set, so deadlines built on it hold.
int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool message_Send(int socket, const Message& message) {
  // Checked before any byte leaves, so a refused message does not disturb the stream; the second
  // limit also keeps the copy below within the control buffer.
  if (message.payload.size() > kMaxPayload || message.descriptors.size() > kMaxDescriptors) {
    return false;
  }
  const Header header{static_cast<uint32_t>(message.type),
                      static_cast<uint32_t>(message.payload.size())};
  msghdr head{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  if (!message.descriptors.empty()) {
    const size_t size = sizeof(int) * message.descriptors.size();
    head.msg_control = control;
    head.msg_controllen = CMSG_SPACE(size);
    cmsghdr* rights = CMSG_FIRSTHDR(&head);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(rights), message.descriptors.data(), size);
  }
  // The header and the payload go out as they are, the descriptors with the first bytes; the
  // rest follows as the socket takes it.
  char* const headerBytes = reinterpret_cast<char*>(const_cast<Header*>(&header));
  char* const payload = const_cast<char*>(message.payload.data());
  const size_t total = sizeof header + message.payload.size();
  size_t done = 0;
  while (done < total) {
    iovec rest[2];
    size_t parts = 0;
    // With a 100-byte payload, 5 bytes sent leave 3 of the header and all 100; 50 sent leave only
    // the payload from offset 42, 58 bytes.
    if (done < sizeof header) rest[parts++] = iovec{headerBytes + done, sizeof header - done};
    const size_t payloadDone = done > sizeof header ? done - sizeof header : 0;
    if (payloadDone < message.payload.size()) {
      rest[parts++] = iovec{payload + payloadDone, message.payload.size() - payloadDone};
    }
    head.msg_iov = rest;
    head.msg_iovlen = parts;
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t sent = sendmsg(socket, &head, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
    // The first successful send carried the descriptors; left set, each further round would pass
    // them again. An interrupted send comes back before this and still carries them.
    head.msg_control = nullptr;
    head.msg_controllen = 0;
  }
  return true;
}

MessageReader::~MessageReader() {
  Drop();
}

void MessageReader::Drop() {
  for (const int fd : descriptors_) close(fd);
  descriptors_.clear();
  bytes_.clear();
}

MessageReader::Status MessageReader::Read(int socket, Message* out) {
  // The header is read alone, so a following message's bytes stay in the socket. For a 100000-byte
  // payload the reads ask for 8, 65536 and 34464 bytes.
  size_t wanted = sizeof(Header) - std::min(bytes_.size(), sizeof(Header));
  Header header{};
  if (wanted == 0) {
    std::memcpy(&header, bytes_.data(), sizeof header);
    if (header.length > kMaxPayload) {
      Drop();
      return Status::kBroken;
    }
    wanted = sizeof header + header.length - bytes_.size();
  }
  char chunk[kReadChunk];
  iovec part{chunk, std::min(wanted, sizeof chunk)};
  msghdr head{};
  head.msg_iov = &part;
  head.msg_iovlen = 1;
  // The zeroes matter: after a failed recvmsg the length still spans the buffer, and the loop
  // below must find no descriptors in it.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  head.msg_control = control;
  head.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &head, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  // Collected before the result is judged, so that Drop closes them if the message proves broken.
  for (cmsghdr* c = CMSG_FIRSTHDR(&head); c != nullptr; c = CMSG_NXTHDR(&head, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      descriptors_.push_back(fd);
    }
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Status::kPending;
  // Zero bytes means the peer closed, even in mid-message; MSG_CTRUNC means that control data, and
  // perhaps descriptors, were lost.
  if (got <= 0 || (head.msg_flags & MSG_CTRUNC) != 0) {
    Drop();
    return Status::kBroken;
  }
  bytes_.append(chunk, static_cast<size_t>(got));
  if (bytes_.size() < sizeof header) return Status::kPending;
  std::memcpy(&header, bytes_.data(), sizeof header);
  if (header.length > kMaxPayload) {
    Drop();
    return Status::kBroken;
  }
  // A message with length 0 is whole with its header and passes here on the same read.
  if (bytes_.size() < sizeof header + header.length) return Status::kPending;
  out->type = static_cast<MessageType>(header.type);
  out->payload = bytes_.substr(sizeof header);
  out->descriptors.swap(descriptors_);
  descriptors_.clear();
  bytes_.clear();
  return Status::kWhole;
}

bool message_Receive(int socket, Message* out, int timeoutMs) {
  MessageReader reader;
  const int64_t deadline = monotonicMs() + timeoutMs;
  for (;;) {
    switch (reader.Read(socket, out)) {
      case MessageReader::Status::kWhole:
        return true;
      case MessageReader::Status::kBroken:
        return false;
      case MessageReader::Status::kPending:
        break;
    }
    // Recomputed each round, so a peer trickling bytes cannot stretch the total wait.
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) return false;
    pollfd wait{socket, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
}
