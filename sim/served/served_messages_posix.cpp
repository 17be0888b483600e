/*
 * Sends and receives whole messages over a connected stream socket, with open file descriptors
 * riding along as ancillary data. Each message is a fixed header, which carries the descriptors,
 * followed by as many payload bytes as the header announces. The receiver reads in the same order
 * and hands over either a complete message or false. Interrupted calls are repeated, and each wait
 * for input is bounded by the caller's timeout.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "served/served_messages.h"

namespace {

constexpr size_t kMaxDescriptors = 16;

struct Header {
  uint32_t type;
  uint32_t length;
};

bool waitReadable(int socket, int timeoutMs) {
  pollfd wait{socket, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool sendAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an ordinary error here; without it SIGPIPE could end the
    // process.
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool receiveAll(int socket, char* data, size_t size, int timeoutMs) {
  while (size > 0) {
    // The timeout starts anew for each piece, so it limits the silence between pieces and not the
    // whole transfer.
    if (!waitReadable(socket, timeoutMs)) return false;
    const ssize_t got = recv(socket, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool message_Send(int socket, const Message& message) {
  if (message.payload.size() > kMaxPayload || message.descriptors.size() > kMaxDescriptors) {
    return false;
  }
  Header header{static_cast<uint32_t>(message.type), static_cast<uint32_t>(message.payload.size())};
  iovec part{&header, sizeof header};
  msghdr head{};
  head.msg_iov = &part;
  head.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  if (!message.descriptors.empty()) {
    const size_t bytes = sizeof(int) * message.descriptors.size();
    head.msg_control = control;
    head.msg_controllen = CMSG_SPACE(bytes);
    cmsghdr* rights = CMSG_FIRSTHDR(&head);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(bytes);
    std::memcpy(CMSG_DATA(rights), message.descriptors.data(), bytes);
  }
  ssize_t sent;
  do {
    sent = sendmsg(socket, &head, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // The descriptors travel with the header's bytes, so only the payload goes through the plain
  // send below.
  if (sent != static_cast<ssize_t>(sizeof header)) return false;
  return sendAll(socket, message.payload.data(), message.payload.size());
}

bool message_Receive(int socket, Message* out, int timeoutMs) {
  Header header{};
  iovec part{&header, sizeof header};
  msghdr head{};
  head.msg_iov = &part;
  head.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  head.msg_control = control;
  head.msg_controllen = sizeof control;
  if (!waitReadable(socket, timeoutMs)) return false;
  ssize_t got;
  do {
    got = recvmsg(socket, &head, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  // Descriptors are gathered before the header is judged: the kernel has already opened them in
  // this process, so a refused message must still close them.
  out->descriptors.clear();
  for (cmsghdr* c = CMSG_FIRSTHDR(&head); c != nullptr; c = CMSG_NXTHDR(&head, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      out->descriptors.push_back(fd);
    }
  }
  // A length over the limit is refused before it sizes the payload buffer, and MSG_CTRUNC means
  // that some descriptors did not fit.
  const bool whole = got == static_cast<ssize_t>(sizeof header) && header.length <= kMaxPayload &&
                     (head.msg_flags & MSG_CTRUNC) == 0;
  if (whole) {
    out->type = static_cast<MessageType>(header.type);
    out->payload.assign(header.length, '\0');
    if (receiveAll(socket, out->payload.data(), header.length, timeoutMs)) return true;
  }
  for (const int fd : out->descriptors) close(fd);
  out->descriptors.clear();
  return false;
}
