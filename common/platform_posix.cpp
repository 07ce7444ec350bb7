// POSIX implementation of the platform services: open, lseek, read, ftruncate, mmap, munmap.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lzpack::platform {
namespace {

// Each thread keeps its own code, so last_error() reports only the calling thread's most recent
// failure or successful seek.
thread_local std::uint32_t g_last_error = 0;

// A FileHandle here is a plain descriptor widened to intptr_t, so narrowing it back to int gives
// the descriptor unchanged.
int descriptor(FileHandle file) { return static_cast<int>(file); }

// A failure that left errno at 0 is recorded as EIO, so last_error() is never 0 after a failed
// call.
void remember_errno() { g_last_error = errno != 0 ? static_cast<std::uint32_t>(errno) : EIO; }

// The high half is shifted into the top 32 bits and the result is read as signed. For example,
// high 1 and low 0 give 4294967296, and high 0xFFFFFFFF with low 0xFFFFFFF6 give -10.
std::int64_t join_halves(std::uint32_t high, std::uint32_t low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

FileHandle open_existing_for_reading(const char* path) {
  // O_CLOEXEC keeps the descriptor from passing into programs the process executes.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    remember_errno();
    return kInvalidFile;
  }
  return fd;
}

FileHandle create_or_replace_for_read_write(const char* path) {
  // O_TRUNC empties a file that already exists. The 0666 mode is still narrowed by the process
  // umask.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    remember_errno();
    return kInvalidFile;
  }
  return fd;
}

std::uint32_t seek_file(FileHandle file, std::int32_t distance_low, std::int32_t* distance_high,
                        SeekOrigin origin) {
  // Without a high-half pointer the low half is sign-extended, so distance_low -10 becomes -10 and
  // not 4294967286. With a pointer, its value is taken as the high half.
  const std::uint32_t high = distance_high != nullptr ? static_cast<std::uint32_t>(*distance_high)
                             : distance_low < 0       ? 0xFFFFFFFFu
                                                      : 0u;
  const std::int64_t distance = join_halves(high, static_cast<std::uint32_t>(distance_low));
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t position = ::lseek(descriptor(file), static_cast<off_t>(distance), whence);
  // lseek signals failure with -1, and nothing is written back through distance_high then.
  if (position < 0) {
    remember_errno();
    return 0xFFFFFFFFu;
  }
  // Clearing the code on success is what lets a caller tell a real position whose low half is
  // 0xFFFFFFFF from the failure result with the same value.
  g_last_error = 0;
  const auto unsigned_position = static_cast<std::uint64_t>(position);
  if (distance_high != nullptr) {
    *distance_high = static_cast<std::int32_t>(unsigned_position >> 32);
  }
  // Truncation keeps the low 32 bits; the high half went out through distance_high above.
  return static_cast<std::uint32_t>(unsigned_position);
}

std::uint32_t last_error() { return g_last_error; }

bool read_file(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* count_read) {
  *count_read = 0;
  // *count_read was zeroed first, so a failed read reports 0 bytes.
  ssize_t got;
  // One read call, retried only when a signal interrupted it before any data came. A short count
  // is returned as it is, not topped up.
  do {
    got = ::read(descriptor(file), buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    remember_errno();
    return false;
  }
  *count_read = static_cast<std::uint32_t>(got);
  return true;
}

MappingHandle create_file_mapping(FileHandle file, Access access, std::uint32_t size_high,
                                  std::uint32_t size_low) {
  MappingHandle mapping;
  const std::int64_t size = join_halves(size_high, size_low);
  // mmap cannot map zero bytes, and a negative size is a failed size query.
  if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) {
    g_last_error = EINVAL;
    return mapping;
  }
  // ftruncate sets the file to exactly `size`, so a longer file is cut to it as well as a shorter
  // one grown. Read access leaves the file's length alone.
  if (access == Access::kReadWrite && ::ftruncate(descriptor(file), static_cast<off_t>(size)) != 0) {
    remember_errno();
    return mapping;
  }
  // No native object exists on POSIX: the mapping only records what map_view needs, and `native`
  // stays 0.
  mapping.valid = true;
  mapping.file = file;
  mapping.access = access;
  mapping.size = size;
  return mapping;
}

void* map_view(const MappingHandle& mapping, Access access) {
  if (!mapping.valid) return nullptr;
  const int protection = access == Access::kReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  // MAP_SHARED makes writes to a read/write view reach the file itself. The whole recorded size is
  // mapped from offset 0.
  void* view = ::mmap(nullptr, static_cast<std::size_t>(mapping.size), protection, MAP_SHARED,
                      descriptor(mapping.file), 0);
  if (view == MAP_FAILED) {
    remember_errno();
    return nullptr;
  }
  return view;
}

bool unmap_view(const MappingHandle& mapping, void* view) {
  // munmap needs the length, so `mapping` must be the same one the view was made from.
  return ::munmap(view, static_cast<std::size_t>(mapping.size)) == 0;
}

bool close_mapping(MappingHandle& mapping) {
  // A POSIX mapping holds no object of its own beyond its views.
  const bool was_valid = mapping.valid;
  mapping.valid = false;
  // A second call on the same mapping returns false, because `valid` was cleared by the first.
  return was_valid;
}

bool close_file(FileHandle file) { return ::close(descriptor(file)) == 0; }

bool set_end_of_file(FileHandle file) {
  // The current position comes from a zero-length SEEK_CUR seek, and ftruncate then cuts or
  // extends the file to it.
  const off_t position = ::lseek(descriptor(file), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(descriptor(file), position) != 0) {
    remember_errno();
    return false;
  }
  return true;
}

bool names_open_file(FileHandle file, const char* path) {
  struct stat opened {};
  struct stat named {};
  // stat follows symbolic links, so a link to the open file matches. A path that does not exist
  // gives false.
  if (::fstat(descriptor(file), &opened) != 0 || ::stat(path, &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool remove_own_entry(FileHandle file, const char* path) {
  // Only calls that a signal handler may make: the fault guard removes outputs this way too.
  struct stat opened {};
  struct stat named {};
  // lstat does not follow a link, so a symbolic link's own entry is examined and rejected below,
  // even when it points at the open file.
  if (::fstat(descriptor(file), &opened) != 0 || ::lstat(path, &named) != 0) return false;
  if (S_ISLNK(named.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return false;
  return ::unlink(path) == 0;
}

void prepare_process() {
  // Descriptors 0, 1 and 2 are standard input, output and error.
  for (int standard = 0; standard <= 2; ++standard) {
    // Only EBADF means the descriptor is closed. An open descriptor, or any other fcntl error, is
    // left alone.
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one; a run that cannot have the null
    // device goes on, and its files may then take the standard numbers as before.
    (void)::open("/dev/null", standard == 0 ? O_RDONLY : O_WRONLY);
  }
  // With SIGPIPE and SIGXFSZ ignored, the writes that would have raised them fail with an error
  // code instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGPIPE, &ignore, nullptr);
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Descriptor 1.
FileHandle standard_output() { return STDOUT_FILENO; }

}  // namespace lzpack::platform
