#include "platform/sealed_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file.h"

namespace plat {

namespace {

// The memory file's name, as /proc shows it for a process that holds it.
constexpr char kSealedFileName[] = "corvane-sealed";
// The largest piece copied at a time: between pieces a stop request is
// seen.
constexpr std::size_t kSealedCopyPiece = std::size_t{8} << 20;
// The buffer of a copy that passes through this process.
constexpr std::size_t kSealedBufferBytes = 64 * 1024;
// Nothing can change the sealed file any more, its seals included.
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A memory file that can be sealed; where there is none, an unnamed file of
// the temporary folder (which no other process can name either). -1 with
// errno set when neither can be made.
int makeSealableFile() {
  const int fd = ::memfd_create(kSealedFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 || (errno != ENOSYS && errno != EINVAL))
    return fd;
  const char* folder = std::getenv("TMPDIR");
  return ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// How the bytes are moved: from file to file in the kernel, through a pipe
// of the kernel, or through a buffer here, each tried in that order.
enum class CopyWay { FileRange, Sendfile, Buffer };

// Writes all `size` bytes of `data` to `fd`; 0 or an error number.
int writeWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return wrote < 0 ? errno : EIO;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

// Moves at most `most` bytes from `in` to `out` the way `way` says, falling
// back to the next way where one is refused. The bytes moved (0 at the end
// of `in`), or -1 with `error` set.
ssize_t copyPiece(int in, int out, std::size_t most, CopyWay& way, std::vector<char>& buffer, int& error) {
  for (;;) {
    ssize_t moved = -1;
    if (way == CopyWay::FileRange) {
      moved = ::copy_file_range(in, nullptr, out, nullptr, most, 0);
    } else if (way == CopyWay::Sendfile) {
      moved = ::sendfile(out, in, nullptr, most);
    } else {
      buffer.resize(kSealedBufferBytes);
      moved = ::read(in, buffer.data(), std::min(most, buffer.size()));
      if (moved > 0 && (error = writeWhole(out, buffer.data(), static_cast<std::size_t>(moved))) != 0)
        return -1;
    }
    if (moved >= 0)
      return moved;
    if (errno == EINTR)
      continue;
    // Files on two file systems, or kinds of file the way cannot take.
    const bool refused = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                         errno == EBADF || errno == ESPIPE;
    if (!refused || way == CopyWay::Buffer) {
      error = errno;
      return -1;
    }
    way = way == CopyWay::FileRange ? CopyWay::Sendfile : CopyWay::Buffer;
  }
}

}  // namespace

SealedBytes::~SealedBytes() { release(); }

void SealedBytes::release() {
  if (data_ != nullptr)
    ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

int SealedBytes::copyFrom(int fd, uint64_t maxSize, const std::atomic<bool>* stop) {
  release();
  const int file = makeSealableFile();
  if (file < 0)
    return errno;
  // One byte more than allowed tells a source that holds too many.
  const uint64_t limit = maxSize == UINT64_MAX ? maxSize : maxSize + 1;
  uint64_t copied = 0;
  CopyWay way = CopyWay::FileRange;
  std::vector<char> buffer;
  int error = 0;
  while (error == 0) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      error = ECANCELED;
      break;
    }
    const std::size_t most = static_cast<std::size_t>(std::min<uint64_t>(kSealedCopyPiece, limit - copied));
    const ssize_t moved = copyPiece(fd, file, most, way, buffer, error);
    if (moved <= 0)
      break;
    copied += static_cast<uint64_t>(moved);
    if (copied > maxSize)
      error = EFBIG;
  }
  // A memory file is sealed; the temporary folder's cannot be, and is
  // unnamed instead.
  if (error == 0 && ::fcntl(file, F_ADD_SEALS, kSeals) != 0 && errno != EINVAL)
    error = errno;
  void* mapped = nullptr;
  if (error == 0 && copied > 0) {
    mapped = ::mmap(nullptr, static_cast<std::size_t>(copied), PROT_READ, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED)
      error = errno;
  }
  if (error != 0) {
    ::close(file);
    return error;
  }
  fd_ = file;
  data_ = static_cast<const char*>(mapped);
  size_ = static_cast<std::size_t>(copied);
  return 0;
}

int SealedBytes::copyFile(const std::string& path, uint64_t maxSize, const std::atomic<bool>* stop) {
  release();
  InputFile file;
  if (const int error = file.open(path, maxSize))
    return error;
  return copyFrom(file.descriptor(), maxSize, stop);
}

int SealedBytes::map(int fd, uint64_t maxSize) {
  release();
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return errno;
  if (!S_ISREG(info.st_mode))
    return kErrorNotRegularFile;
  if (static_cast<uint64_t>(info.st_size) > maxSize)
    return EFBIG;
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  if (size == 0)
    return 0;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED)
    return errno;
  data_ = static_cast<const char*>(mapped);
  size_ = size;
  return 0;
}

int SealedBytes::openForReading() const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // Opened anew, the file has an offset of its own: whoever reads it starts
  // at the first byte, whatever anyone else has read.
  const std::string own = "/proc/self/fd/" + std::to_string(fd_);
  int fd;
  do
    fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0)
    return fd;
  // Without /proc, a second descriptor of the same file, rewound.
  fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace plat
