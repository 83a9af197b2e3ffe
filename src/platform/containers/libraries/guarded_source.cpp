#include "platform/containers/libraries/guarded_source.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <vector>

namespace vaultless {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t largest_request = 1u << 20;  // longer reads go in pieces
constexpr std::size_t largest_message = 4096;      // an error message from the child
constexpr rlim_t child_memory = rlim_t{4} << 30;   // address space a library may take

// Under AddressSanitizer and ThreadSanitizer the shadow memory alone is larger than any
// sensible limit.
constexpr bool limit_memory =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// A read request, as it passes over the socket.
struct Request {
  std::uint64_t offset = 0;  // first byte
  std::uint64_t length = 0;  // bytes wanted, at most largest_request
};

// What the child says after opening.
struct Opened {
  std::uint8_t ok = 0;        // 1: opened
  std::uint64_t size = 0;     // the source's length
  std::uint32_t message = 0;  // length of the error text that follows when not ok
};

bool send_all(int socket, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t sent = ::send(socket, p, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Receives exactly length bytes; a deadline of Clock::time_point::max() waits forever.
bool receive_all(int socket, void* data, std::size_t length, Clock::time_point deadline) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (length > 0) {
    if (deadline != Clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd ready{socket, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
    }
    const ssize_t got = ::recv(socket, p, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// The child's whole life: open, report, answer until the socket closes.
[[noreturn]] void serve(int socket, const SourceOpener& opener, pid_t program) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != program) ::_exit(0);  // the program ended before the line above
  // Ctrl+C is the program's to handle; the child goes when the program goes. A handler the
  // program may have set (one that gives the terminal back on a crash) is not the child's.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTERM, SIGHUP, SIGTSTP,
                           SIGCONT, SIGWINCH, SIGALRM})
    ::signal(signal, SIG_DFL);
  // What a library prints would land in the program's screen or its one line of error.
  const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere >= 0) {
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
  }
  if (limit_memory) {
    const rlimit limit{child_memory, child_memory};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::string error;
  std::unique_ptr<ImageSource> source;
  try {
    source = opener(error);
  } catch (const std::exception& failure) {
    error = std::string("the container reader failed: ") + failure.what();
  }
  Opened opened;
  opened.ok = source ? 1 : 0;
  opened.size = source ? source->size() : 0;
  if (!source) error.resize(std::min(error.size(), largest_message));
  opened.message = static_cast<std::uint32_t>(source ? 0 : error.size());
  if (!send_all(socket, &opened, sizeof opened) ||
      (!source && !send_all(socket, error.data(), error.size())) || !source)
    ::_exit(0);
  std::vector<std::uint8_t> buffer(largest_request);
  Request request;
  while (receive_all(socket, &request, sizeof request, Clock::time_point::max())) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(request.length, largest_request));
    std::uint8_t ok = 0;
    try {
      ok = source->read(request.offset, std::span(buffer.data(), length)) ? 1 : 0;
    } catch (const std::exception&) {
      ok = 0;
    }
    if (!send_all(socket, &ok, 1) || (ok != 0 && !send_all(socket, buffer.data(), length))) break;
  }
  ::_exit(0);
}

// The program's side: requests out, answers in, the child ended when it misbehaves. Reads go
// out in aligned chunks, the last few of them kept, so that the FAT reader's many small reads
// of nearby places cost one round trip to the child between them.
class GuardedSource : public ImageSource {
 public:
  GuardedSource(pid_t child, int socket, std::chrono::milliseconds answer_time,
                std::size_t chunk_bytes)
      : child_(child), socket_(socket), answer_time_(answer_time), chunk_bytes_(chunk_bytes) {}
  ~GuardedSource() override { stop(); }
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;

  std::uint64_t size() const override { return size_; }
  void set_size(std::uint64_t size) { size_ = size; }

  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (chunk_bytes_ == 0) return ask(offset, out) == Answer::read;
    for (std::size_t done = 0; done < out.size();) {
      const std::uint64_t at = offset + done;
      const std::uint64_t start = at - at % chunk_bytes_;
      const std::size_t within = static_cast<std::size_t>(at - start);
      const std::size_t piece = std::min(out.size() - done, chunk_bytes_ - within);
      const Chunk* chunk = chunk_at(start);
      if (chunk != nullptr) {
        std::copy_n(chunk->bytes.begin() + static_cast<std::ptrdiff_t>(within), piece,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
      } else if (socket_ < 0 || ask(at, out.subspan(done, piece)) != Answer::read) {
        // A chunk the library cannot read whole may still hold the bytes asked for.
        return false;
      }
      done += piece;
    }
    return true;
  }

  // Ends the child at once, whatever it is doing.
  void stop() const {
    if (socket_ < 0) return;
    ::close(socket_);
    socket_ = -1;
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  static constexpr std::size_t kept_chunks = 16;  // chunks kept, the least recent dropped

  enum class Answer { read, refused, gone };

  // One chunk of the disk as the child read it.
  struct Chunk {
    std::uint64_t start = 0;          // its first byte on the disk
    std::vector<std::uint8_t> bytes;  // its bytes; empty while the slot is unused
    std::uint64_t used = 0;           // when it was last read from, for dropping the oldest
  };

  // The chunk that starts at start, read from the child when it is not kept; nothing when the
  // child cannot read all of it.
  const Chunk* chunk_at(std::uint64_t start) const {
    Chunk* oldest = &chunks_[0];
    for (Chunk& chunk : chunks_) {
      if (!chunk.bytes.empty() && chunk.start == start) {
        chunk.used = ++clock_;
        return &chunk;
      }
      if (chunk.bytes.empty() || chunk.used < oldest->used) oldest = &chunk;
    }
    if (socket_ < 0) return nullptr;
    oldest->bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes_, size_ - start)));
    if (ask(start, oldest->bytes) != Answer::read) {
      oldest->bytes.clear();
      return nullptr;
    }
    oldest->start = start;
    oldest->used = ++clock_;
    return oldest;
  }

  // Reads out from offset through the child, in requests it takes.
  Answer ask(std::uint64_t offset, std::span<std::uint8_t> out) const {
    for (std::size_t done = 0; done < out.size();) {
      if (socket_ < 0) return Answer::gone;
      const std::size_t piece = std::min(out.size() - done, largest_request);
      const Request request{offset + done, piece};
      const auto deadline = Clock::now() + answer_time_;
      std::uint8_t ok = 0;
      if (!send_all(socket_, &request, sizeof request) || !receive_all(socket_, &ok, 1, deadline)) {
        stop();
        return Answer::gone;
      }
      if (ok == 0) return Answer::refused;
      if (!receive_all(socket_, out.data() + done, piece, deadline)) {
        stop();
        return Answer::gone;
      }
      done += piece;
    }
    return Answer::read;
  }

  pid_t child_ = -1;                          // the process running the library
  mutable int socket_ = -1;                   // our end of the socket; -1 once the child is gone
  std::chrono::milliseconds answer_time_{0};  // how long each answer may take
  std::size_t chunk_bytes_ = 0;  // what one request reads at least; 0: just what is asked
  std::uint64_t size_ = 0;       // the source's length, as the child found it
  mutable std::array<Chunk, kept_chunks> chunks_;  // the chunks last read
  mutable std::uint64_t clock_ = 0;                // counts reads from chunks, for their ages
};

}  // namespace

std::unique_ptr<ImageSource> open_guarded(const SourceOpener& opener, std::string& error,
                                          std::chrono::milliseconds answer_time,
                                          std::size_t chunk_bytes) {
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("cannot start the container reader (") + std::strerror(errno) + ")";
    return nullptr;
  }
  const pid_t program = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot start the container reader (") + std::strerror(errno) + ")";
    ::close(sockets[0]);
    ::close(sockets[1]);
    return nullptr;
  }
  if (child == 0) {
    ::close(sockets[0]);
    serve(sockets[1], opener, program);
  }
  ::close(sockets[1]);
  auto source = std::make_unique<GuardedSource>(child, sockets[0], answer_time, chunk_bytes);
  Opened opened;
  const auto deadline = Clock::now() + answer_time;
  if (!receive_all(sockets[0], &opened, sizeof opened, deadline)) {
    source->stop();
    error = "the container reader stopped while opening it (the container is damaged)";
    return nullptr;
  }
  if (opened.ok == 0) {
    std::string message(std::min<std::size_t>(opened.message, largest_message), '\0');
    if (!receive_all(sockets[0], message.data(), message.size(), deadline)) message.clear();
    source->stop();
    error = message.empty() ? "the container cannot be opened" : message;
    return nullptr;
  }
  source->set_size(opened.size);
  return source;
}

}  // namespace vaultless
