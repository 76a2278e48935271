// Bytes that nothing can change once they are in hand: a memory file of this
// process's own, sealed against writing, growing and shrinking, and mapped
// for reading. Another process given a descriptor of it reads exactly the
// bytes this one reads, and neither holds a second copy of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class SealedBytes {
 public:
  SealedBytes() = default;
  SealedBytes(const SealedBytes&) = delete;
  SealedBytes& operator=(const SealedBytes&) = delete;
  ~SealedBytes();

  // Copies what `fd` reads, from where it stands to its end, into a new
  // memory file, seals it and maps it. The copy is made in the kernel where
  // it can be (a regular file's pages never pass through this process).
  // 0 or an error number: EFBIG when there are more than `maxSize` bytes,
  // ECANCELED when `stop` was set meanwhile (it is looked at between pieces
  // of the copy). What this object held before goes either way.
  int copyFrom(int fd, uint64_t maxSize, const std::atomic<bool>* stop = nullptr);
  // The same for the whole regular file at `path`, which is opened as
  // InputFile opens one (platform/file.h): a file larger than `maxSize`
  // gives EFBIG before anything is copied, a pipe or a device is refused
  // without being read.
  int copyFile(const std::string& path, uint64_t maxSize, const std::atomic<bool>* stop = nullptr);
  // Maps the regular file open on `fd` whole, as it is: the bytes are as
  // fixed as that file is (the memory file of another SealedBytes is). 0 or
  // an error number: EFBIG when it holds more than `maxSize` bytes,
  // kErrorNotRegularFile (platform/file.h) for a pipe or a device. `fd`
  // stays the caller's.
  int map(int fd, uint64_t maxSize);

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // A new descriptor (close-on-exec) that reads these bytes from their
  // start, for another process; -1 (errno set) when none can be made, and
  // for bytes that only map() gave.
  int openForReading() const;

 private:
  void release();

  int fd_ = -1;  // the memory file (copyFrom only)
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace plat
