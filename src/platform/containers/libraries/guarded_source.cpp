#include "platform/containers/libraries/guarded_source.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <span>
#include <utility>
#include <vector>

namespace vaultless {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t largest_request = 1u << 20;  // the shared window; longer reads go in pieces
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
  std::uint64_t offset = 0;  // first byte on the disk
  std::uint64_t length = 0;  // bytes wanted
  std::uint64_t place = 0;   // where in the shared window the child puts them
};

// What the child says after opening.
struct Opened {
  std::uint8_t ok = 0;            // 1: opened
  std::uint64_t size = 0;         // the source's length
  std::uint64_t chunk_bytes = 0;  // what each read should ask for at least; 0: what is asked
  std::uint32_t message = 0;      // length of the error text that follows when not ok
};

// Memory that the program and the child both map: the child puts the bytes of its answers
// there, and the program keeps its chunks there, so that no byte crosses the socket.
class SharedWindow {
 public:
  SharedWindow() = default;
  explicit SharedWindow(std::size_t length) {
    void* start =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (start != MAP_FAILED) bytes_ = std::span(static_cast<std::uint8_t*>(start), length);
  }
  ~SharedWindow() {
    if (!bytes_.empty()) ::munmap(bytes_.data(), bytes_.size());
  }
  SharedWindow(SharedWindow&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  SharedWindow& operator=(SharedWindow&&) = delete;
  SharedWindow(const SharedWindow&) = delete;
  SharedWindow& operator=(const SharedWindow&) = delete;

  std::span<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<std::uint8_t> bytes_;  // the mapping; empty when it could not be made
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

// Receives exactly length bytes; a deadline of Clock::time_point::max() waits forever. Bytes
// that are there already are taken however late they are come for.
bool receive_all(int socket, void* data, std::size_t length, Clock::time_point deadline) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (length > 0) {
    if (deadline != Clock::time_point::max()) {
      const auto left = std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd ready{socket, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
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
[[noreturn]] void serve(int socket, std::span<std::uint8_t> window, const SourceOpener& opener,
                        pid_t program) {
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
  std::size_t chunk_bytes = 0;
  try {
    source = opener(error, chunk_bytes);
  } catch (const std::exception& failure) {
    error = std::string("the container reader failed: ") + failure.what();
  }
  Opened opened;
  opened.ok = source ? 1 : 0;
  opened.size = source ? source->size() : 0;
  opened.chunk_bytes = chunk_bytes;
  if (!source) error.resize(std::min(error.size(), largest_message));
  opened.message = static_cast<std::uint32_t>(source ? 0 : error.size());
  if (!send_all(socket, &opened, sizeof opened) ||
      (!source && !send_all(socket, error.data(), error.size())) || !source)
    ::_exit(0);
  Request request;
  while (receive_all(socket, &request, sizeof request, Clock::time_point::max())) {
    std::uint8_t ok = 0;
    if (request.place <= window.size() && request.length <= window.size() - request.place) {
      try {
        ok = source->read(request.offset, window.subspan(request.place, request.length)) ? 1 : 0;
      } catch (const std::exception&) {
        ok = 0;
      }
    }
    if (!send_all(socket, &ok, 1)) break;
  }
  ::_exit(0);
}

// How the program's side lays out the shared window: with chunks, one place for each chunk it
// keeps, then a place for reads that go as asked; without, only the latter.
constexpr std::size_t kept_chunks = 16;  // chunks kept, the least recent dropped

std::size_t window_bytes(std::size_t chunk_bytes) {
  return kept_chunks * chunk_bytes + largest_request;
}

// The program's side: requests out, answers in, the child ended when it misbehaves. Reads go
// out in aligned chunks, the last few of them kept, so that the FAT reader's many small reads
// of nearby places cost one round trip to the child between them. After a chunk is first
// used, the child is asked for the one after it at once, without waiting: it reads that while
// the program walks what it has, and the answer is there when the program needs it.
class GuardedSource : public ImageSource {
 public:
  GuardedSource(pid_t child, int socket, SharedWindow window, std::chrono::milliseconds answer_time)
      : child_(child), socket_(socket), window_(std::move(window)), answer_time_(answer_time) {}
  ~GuardedSource() override { stop(); }
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;

  std::uint64_t size() const override { return size_; }

  // What the child found on opening: the disk's length and how it likes to be read.
  void set_opened(std::uint64_t size, std::size_t chunk_bytes) {
    size_ = size;
    chunk_bytes_ = chunk_bytes;
  }

  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (chunk_bytes_ == 0) return ask_as_asked(offset, out);
    for (std::size_t done = 0; done < out.size();) {
      const std::uint64_t at = offset + done;
      const std::uint64_t start = at - at % chunk_bytes_;
      const auto within = static_cast<std::size_t>(at - start);
      const std::size_t piece = std::min(out.size() - done, chunk_bytes_ - within);
      const std::span<const std::uint8_t> chunk = chunk_at(start);
      if (!chunk.empty()) {
        std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(within), piece,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
      } else if (!ask_as_asked(at, out.subspan(done, piece))) {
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
    pending_ = no_place;
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  static constexpr std::size_t no_place = kept_chunks;  // no chunk is on its way

  // One chunk of the disk as the child read it, in its place of the shared window.
  struct Chunk {
    std::uint64_t start = 0;  // its first byte on the disk
    std::size_t length = 0;   // its bytes; 0 while the place is unused or being written
    std::uint64_t used = 0;   // when it was last read from, for dropping the oldest
    bool ahead = false;       // asked for ahead and not used yet
  };

  enum class Answer { read, refused, gone };

  // The bytes of the chunk that starts at start, read from the child when it is not kept;
  // nothing when the child cannot read all of it.
  std::span<const std::uint8_t> chunk_at(std::uint64_t start) const {
    if (pending_ != no_place && chunks_[pending_].start == start) collect();
    std::size_t place = no_place;
    for (std::size_t i = 0; i < kept_chunks; ++i)
      if (chunks_[i].length != 0 && chunks_[i].start == start) place = i;
    if (place == no_place) {
      collect();
      place = oldest_place();
      Chunk& chunk = chunks_[place];
      chunk.length = 0;  // its place is about to be written
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes_, size_ - start));
      if (ask(start, length, place * chunk_bytes_) != Answer::read) return {};
      chunk = Chunk{start, length, 0, true};
    }
    Chunk& chunk = chunks_[place];
    chunk.used = ++clock_;
    if (chunk.ahead) {
      chunk.ahead = false;
      ask_ahead(start + chunk_bytes_);
    }
    return window_.bytes().subspan(place * chunk_bytes_, chunk.length);
  }

  // The place of an unused chunk, or else of the one least recently read from.
  std::size_t oldest_place() const {
    std::size_t oldest = no_place;
    for (std::size_t i = 0; i < kept_chunks; ++i) {
      if (i == pending_) continue;
      if (chunks_[i].length == 0) return i;
      if (oldest == no_place || chunks_[i].used < chunks_[oldest].used) oldest = i;
    }
    return oldest;
  }

  // Asks the child for the chunk at start without waiting for its answer, unless it is past the
  // end, kept already or another is on its way.
  void ask_ahead(std::uint64_t start) const {
    if (socket_ < 0 || pending_ != no_place || start >= size_) return;
    for (const Chunk& chunk : chunks_)
      if (chunk.length != 0 && chunk.start == start) return;
    const std::size_t place = oldest_place();
    Chunk& chunk = chunks_[place];
    chunk = Chunk{start, 0, 0, true};
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes_, size_ - start));
    const Request request{start, length, place * chunk_bytes_};
    if (!send_all(socket_, &request, sizeof request)) {
      stop();
      return;
    }
    pending_ = place;
    pending_length_ = length;
    pending_since_ = Clock::now();
  }

  // Takes the answer to the chunk asked for ahead, if one is on its way; the chunk is kept
  // when the child could read it.
  void collect() const {
    if (pending_ == no_place) return;
    const std::size_t place = pending_;
    pending_ = no_place;
    std::uint8_t ok = 0;
    if (!receive_all(socket_, &ok, 1, pending_since_ + answer_time_)) {
      stop();
      return;
    }
    if (ok != 0) chunks_[place].length = pending_length_;
  }

  // Reads out from offset through the child's place for reads as asked, in pieces it holds.
  bool ask_as_asked(std::uint64_t offset, std::span<std::uint8_t> out) const {
    collect();
    const std::size_t place = kept_chunks * chunk_bytes_;
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t piece = std::min(out.size() - done, largest_request);
      if (ask(offset + done, piece, place) != Answer::read) return false;
      std::copy_n(window_.bytes().begin() + static_cast<std::ptrdiff_t>(place), piece,
                  out.begin() + static_cast<std::ptrdiff_t>(done));
      done += piece;
    }
    return true;
  }

  // Has the child read length bytes from offset into the window at place, and waits for it.
  // The child writes the window only between a request and its answer.
  Answer ask(std::uint64_t offset, std::size_t length, std::size_t place) const {
    if (socket_ < 0) return Answer::gone;
    const Request request{offset, length, place};
    const auto deadline = Clock::now() + answer_time_;
    std::uint8_t ok = 0;
    if (!send_all(socket_, &request, sizeof request) || !receive_all(socket_, &ok, 1, deadline)) {
      stop();
      return Answer::gone;
    }
    return ok != 0 ? Answer::read : Answer::refused;
  }

  pid_t child_ = -1;                          // the process running the library
  mutable int socket_ = -1;                   // our end of the socket; -1 once the child is gone
  SharedWindow window_;                       // the chunks kept, then the place for other reads
  std::chrono::milliseconds answer_time_{0};  // how long each answer may take
  std::size_t chunk_bytes_ = 0;  // what one request reads at least; 0: just what is asked
  std::uint64_t size_ = 0;       // the source's length, as the child found it
  mutable std::array<Chunk, kept_chunks> chunks_{};  // the chunks kept, by their places
  mutable std::uint64_t clock_ = 0;                  // counts reads from chunks, for their ages
  mutable std::size_t pending_ = no_place;     // the place of the chunk asked for ahead, if any
  mutable std::size_t pending_length_ = 0;     // its length
  mutable Clock::time_point pending_since_{};  // when it was asked for
};

}  // namespace

std::unique_ptr<ImageSource> open_guarded(const SourceOpener& opener, std::string& error,
                                          std::chrono::milliseconds answer_time) {
  const auto cannot_start = [&error] {
    error = std::string("cannot start the container reader (") + std::strerror(errno) + ")";
    return nullptr;
  };
  // The window is mapped before the fork, for the largest chunks an opener may ask for; only
  // the pages used take memory.
  SharedWindow window(window_bytes(largest_chunk));
  if (window.bytes().empty()) return cannot_start();
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return cannot_start();
  const pid_t program = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int failure = errno;
    ::close(sockets[0]);
    ::close(sockets[1]);
    errno = failure;
    return cannot_start();
  }
  if (child == 0) {
    ::close(sockets[0]);
    serve(sockets[1], window.bytes(), opener, program);
  }
  ::close(sockets[1]);
  auto source = std::make_unique<GuardedSource>(child, sockets[0], std::move(window), answer_time);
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
  source->set_opened(opened.size, static_cast<std::size_t>(
                                      std::min<std::uint64_t>(opened.chunk_bytes, largest_chunk)));
  return source;
}

}  // namespace vaultless
