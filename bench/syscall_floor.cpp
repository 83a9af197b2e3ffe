// The least a reader of DOS attributes on a host drive must do: for every entry of every
// directory one statx, and for every file one getxattr of user.DOSATTRIB, and nothing else; on
// one thread, or on several that share the directories still to read. Its time against du's
// and vaultless's shows what the system calls alone cost. With "first", a regular file's
// attribute is read first and its statx made only where none is stored or it is 0x20 (archive),
// the only files whose size a walk that counts archive files needs: what the calls would cost
// if a listing left the size and time of the others unread. With "every", each directory's
// attribute is read as well, as a walk that leaves hidden and system directories unwalked must:
// the calls that vaultless cannot do without.
//
//   g++ -O2 -std=c++20 -pthread bench/syscall_floor.cpp -o /tmp/syscall_floor
//   time taskset -c 0 /tmp/syscall_floor TREE           # statx and getxattr, one thread
//   time taskset -c 0 /tmp/syscall_floor TREE 1 statx   # statx only, as du does
//   time taskset -c 0 /tmp/syscall_floor TREE 1 first   # the attribute first, statx where needed
//   time taskset -c 0 /tmp/syscall_floor TREE 1 every   # directories' attributes read too
//   time /tmp/syscall_floor TREE 8                      # eight threads

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr long getxattrat_call = 464;      // getxattrat(2), Linux 6.13 and later
constexpr std::size_t shared_limit = 256;  // directories queued for others; more are read here

// The argument block of getxattrat(2).
struct XattrArguments {
  std::uint64_t value = 0;  // address of the buffer
  std::uint32_t size = 0;   // its size
  std::uint32_t flags = 0;  // none
};

std::atomic<long> files{0};     // files seen
std::atomic<long> statxes{0};   // statx calls made
bool read_xattrs = true;        // also read each file's user.DOSATTRIB
bool attribute_first = false;   // a regular file's attribute first, its statx only where needed
bool directory_xattrs = false;  // each directory's attribute read too, as the walk must

// Open directories not yet read, shared by the threads.
struct Queue {
  std::mutex mutex;              // guards the rest
  std::condition_variable wake;  // a directory came, or all are done
  std::vector<int> directories;  // open descriptors
  unsigned busy = 0;             // threads reading a directory
} queue;

// The file's stored attribute in its text form ("0x0", "0x21"), hidden for a dot name, is
// anything but 0x20: its size and time are not needed. Any other form, or none, needs the statx.
bool settled_without_statx(std::string_view name, const char* value, long length) {
  if (length < 3 || length > 5 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
    return false;
  unsigned attribute = 0;
  for (long k = 2; k < length && value[k] != '\0'; ++k) {
    const char c = value[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    attribute = attribute << 4 | static_cast<unsigned>(digit);
  }
  attribute &= 0x27;  // read-only, hidden, system, archive
  if (name.front() == '.') attribute |= 0x02;
  return attribute != 0x20;
}

void walk(int directory) {
  char buffer[32 * 1024];
  std::vector<std::string> below;
  long seen = 0;
  long stats = 0;
  for (;;) {
    const long length = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    if (length <= 0) break;
    for (long offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += record->d_reclen;
      const std::string_view name(record->d_name);
      if (name == "." || name == "..") continue;
      if (attribute_first && record->d_type == DT_REG) {
        ++seen;
        char value[256];
        XattrArguments arguments{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
        const long length = syscall(getxattrat_call, directory, record->d_name, AT_SYMLINK_NOFOLLOW,
                                    "user.DOSATTRIB", &arguments, sizeof arguments);
        if (settled_without_statx(name, value, length)) continue;
        struct statx status {};
        statx(directory, record->d_name, AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &status);
        ++stats;
        continue;
      }
      struct statx status {};
      statx(directory, record->d_name, AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &status);
      ++stats;
      if (S_ISDIR(status.stx_mode)) {
        if (directory_xattrs) {
          char value[256];
          XattrArguments arguments{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
          syscall(getxattrat_call, directory, record->d_name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB",
                  &arguments, sizeof arguments);
        }
        below.emplace_back(name);
        continue;
      }
      ++seen;
      if (read_xattrs) {
        char value[256];
        XattrArguments arguments{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
        syscall(getxattrat_call, directory, record->d_name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB",
                &arguments, sizeof arguments);
      }
    }
  }
  files += seen;
  statxes += stats;
  for (const auto& name : below) {
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    {
      std::unique_lock lock(queue.mutex);
      if (queue.directories.size() < shared_limit) {
        queue.directories.push_back(fd);
        queue.wake.notify_one();
        continue;
      }
    }
    walk(fd);
    close(fd);
  }
}

void work() {
  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.wake.wait(lock, [] { return !queue.directories.empty() || queue.busy == 0; });
    if (queue.directories.empty()) {
      queue.wake.notify_all();
      return;
    }
    const int fd = queue.directories.back();
    queue.directories.pop_back();
    ++queue.busy;
    lock.unlock();
    walk(fd);
    close(fd);
    lock.lock();
    --queue.busy;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [THREADS] [statx|first|every]\n", argv[0]);
    return 2;
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  const std::string_view mode = argc > 3 ? argv[3] : "";
  read_xattrs = mode != "statx";
  attribute_first = mode == "first";
  directory_xattrs = mode == "every";
  const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  queue.directories.push_back(root);
  std::vector<std::thread> others;
  for (unsigned i = 1; i < threads; ++i) others.emplace_back(work);
  work();
  for (auto& other : others) other.join();
  std::printf("%ld files, %ld statx\n", files.load(), statxes.load());
}
