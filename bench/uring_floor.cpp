// What a file's two calls cost when made one by one, against the same calls handed to the kernel
// in batches through io_uring (IORING_OP_STATX, IORING_OP_GETXATTR), and against du's one
// fstatat. One thread walks the tree; each directory's entries are read first, then asked about.
// It answers whether batching could bring the two calls a file that a tree storing no attribute
// needs (its size and mode, its user.DOSATTRIB) down to du's cost: the kernel hands both
// operations to its own worker threads, so it does not.
//
//   g++ -O2 -std=c++20 bench/uring_floor.cpp -o /tmp/uring_floor
//   perf stat -e task-clock taskset -c 7 /tmp/uring_floor TREE MODE
//
// MODE: calls (statx + getxattrat a file, as vaultless makes them), fstatat (du's one call an
// entry), statx (the same with statx), attribute (getxattrat alone a file, the statx of directories
// only), ring (statx and getxattr through io_uring), ring-statx (statx alone through io_uring).

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr long getxattrat_call = 464;  // getxattrat(2), Linux 6.13 and later
constexpr unsigned ring_size = 512;    // submission entries; a larger directory is sent in parts
constexpr unsigned statx_mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
constexpr const char* attribute_name = "user.DOSATTRIB";

enum class Mode { calls, fstatat, statx, attribute, ring, ring_statx };

// The argument block of getxattrat(2).
struct XattrArguments {
  std::uint64_t value = 0;  // address of the buffer
  std::uint32_t size = 0;   // its size
  std::uint32_t flags = 0;  // none
};

Mode mode = Mode::calls;         // what each entry is asked
long files = 0;                  // regular files seen
long directories = 0;            // directories read
long failures = 0;               // answers that were an error other than "no such attribute"
char blob[256];                  // every attribute's value lands here; only its length matters
struct statx status[ring_size];  // the answers of one batch

// One io_uring, its rings mapped; entries are sent and waited for in batches.
class Ring {
 public:
  void open() {
    io_uring_params parameters{};
    fd_ = static_cast<int>(syscall(__NR_io_uring_setup, ring_size, &parameters));
    if (fd_ < 0) {
      std::perror("io_uring_setup");
      std::exit(1);
    }
    entries_ = parameters.sq_entries;
    const std::size_t submission = parameters.sq_off.array + entries_ * sizeof(unsigned);
    const std::size_t completion =
        parameters.cq_off.cqes + parameters.cq_entries * sizeof(io_uring_cqe);
    // One mapping holds both rings (IORING_FEAT_SINGLE_MMAP, Linux 5.4 and later).
    char* rings =
        static_cast<char*>(mmap(nullptr, std::max(submission, completion), PROT_READ | PROT_WRITE,
                                MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING));
    sq_tail_ = reinterpret_cast<unsigned*>(rings + parameters.sq_off.tail);
    sq_mask_ = *reinterpret_cast<unsigned*>(rings + parameters.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(rings + parameters.sq_off.array);
    cq_head_ = reinterpret_cast<unsigned*>(rings + parameters.cq_off.head);
    cq_tail_ = reinterpret_cast<unsigned*>(rings + parameters.cq_off.tail);
    cq_mask_ = *reinterpret_cast<unsigned*>(rings + parameters.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(rings + parameters.cq_off.cqes);
    sqes_ = static_cast<io_uring_sqe*>(mmap(nullptr, entries_ * sizeof(io_uring_sqe),
                                            PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                                            IORING_OFF_SQES));
  }
  // A cleared entry to fill, sending the batch first when the ring is full.
  io_uring_sqe& next() {
    if (pending_ == entries_) send();
    const unsigned tail = *sq_tail_;
    const unsigned index = tail & sq_mask_;
    sq_array_[index] = index;
    io_uring_sqe& entry = sqes_[index];
    std::memset(&entry, 0, sizeof entry);
    __atomic_store_n(sq_tail_, tail + 1, __ATOMIC_RELEASE);
    ++pending_;
    return entry;
  }
  // Sends what is pending and waits for all of its answers.
  void send() {
    if (pending_ == 0) return;
    unsigned answered = 0;
    unsigned to_send = pending_;
    while (answered < pending_) {
      if (syscall(__NR_io_uring_enter, fd_, to_send, pending_ - answered, IORING_ENTER_GETEVENTS,
                  nullptr, 0) < 0) {
        std::perror("io_uring_enter");
        std::exit(1);
      }
      to_send = 0;
      unsigned head = *cq_head_;
      const unsigned tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
      for (; head != tail; ++head, ++answered) {
        const int result = cqes_[head & cq_mask_].res;
        if (result < 0 && result != -ENODATA) ++failures;
      }
      __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
    }
    pending_ = 0;
  }

 private:
  int fd_ = -1;                   // the ring
  unsigned entries_ = 0;          // submission entries
  unsigned pending_ = 0;          // filled, not yet sent
  unsigned* sq_tail_ = nullptr;   // the submission ring's tail, shared with the kernel
  unsigned sq_mask_ = 0;          // its index mask
  unsigned* sq_array_ = nullptr;  // its indexes into sqes_
  unsigned* cq_head_ = nullptr;   // the completion ring's head, ours to move
  unsigned* cq_tail_ = nullptr;   // its tail, the kernel's
  unsigned cq_mask_ = 0;          // its index mask
  io_uring_cqe* cqes_ = nullptr;  // the answers
  io_uring_sqe* sqes_ = nullptr;  // the entries
} ring;

void ask_by_calls(int directory_fd, const std::string& name, unsigned char type) {
  const char* text = name.c_str();
  if (mode == Mode::fstatat) {
    struct stat st {};
    fstatat(directory_fd, text, &st, AT_SYMLINK_NOFOLLOW);
    return;
  }
  if (mode == Mode::calls || mode == Mode::statx || type != DT_REG) {
    struct statx answer {};
    statx(directory_fd, text, AT_SYMLINK_NOFOLLOW, statx_mask, &answer);
  }
  if (type == DT_REG && mode != Mode::statx) {
    XattrArguments arguments{reinterpret_cast<std::uint64_t>(blob), sizeof blob, 0};
    if (syscall(getxattrat_call, directory_fd, text, AT_SYMLINK_NOFOLLOW, attribute_name,
                &arguments, sizeof arguments) < 0 &&
        errno != ENODATA)
      ++failures;
  }
}

void ask_by_ring(int directory_fd, const std::string& name, unsigned char type, std::size_t i) {
  io_uring_sqe& entry = ring.next();
  entry.opcode = IORING_OP_STATX;
  entry.fd = directory_fd;
  entry.addr = reinterpret_cast<std::uint64_t>(name.c_str());
  entry.len = statx_mask;
  entry.off = reinterpret_cast<std::uint64_t>(&status[i % ring_size]);
  entry.statx_flags = AT_SYMLINK_NOFOLLOW;
  if (mode != Mode::ring || type != DT_REG) return;
  // IORING_OP_GETXATTR takes a path from the working directory, which walk() has set.
  io_uring_sqe& attribute = ring.next();
  attribute.opcode = IORING_OP_GETXATTR;
  attribute.addr = reinterpret_cast<std::uint64_t>(attribute_name);
  attribute.len = sizeof blob;
  attribute.off = reinterpret_cast<std::uint64_t>(blob);
  attribute.addr3 = reinterpret_cast<std::uint64_t>(name.c_str());
}

void walk(int directory_fd) {
  ++directories;
  DIR* directory = fdopendir(directory_fd);
  std::vector<std::string> names;    // the entries but "." and ".."
  std::vector<unsigned char> types;  // their d_type
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    types.push_back(entry->d_type);
  }
  const bool by_ring = mode == Mode::ring || mode == Mode::ring_statx;
  if (mode == Mode::ring) fchdir(directory_fd);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (types[i] == DT_REG) ++files;
    if (by_ring)
      ask_by_ring(directory_fd, names[i], types[i], i);
    else
      ask_by_calls(directory_fd, names[i], types[i]);
  }
  if (by_ring) ring.send();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (types[i] != DT_DIR) continue;
    const int below =
        openat(directory_fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below >= 0) walk(below);
  }
  closedir(directory);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: uring_floor TREE calls|fstatat|statx|attribute|ring|ring-statx\n");
    return 2;
  }
  const std::string_view name = argv[2];
  if (name == "calls")
    mode = Mode::calls;
  else if (name == "fstatat")
    mode = Mode::fstatat;
  else if (name == "statx")
    mode = Mode::statx;
  else if (name == "attribute")
    mode = Mode::attribute;
  else if (name == "ring")
    mode = Mode::ring;
  else if (name == "ring-statx")
    mode = Mode::ring_statx;
  else {
    std::fprintf(stderr, "uring_floor: unknown mode %s\n", argv[2]);
    return 2;
  }
  if (mode == Mode::ring || mode == Mode::ring_statx) ring.open();
  const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  walk(root);
  std::fprintf(stderr, "%s: %ld files, %ld directories, %ld failed answers\n", argv[2], files,
               directories, failures);
  return failures == 0 ? 0 : 1;
}
