// Sealed bytes: a file copied once into memory that nothing can change, read
// here through a mapping and elsewhere through descriptors of its own.
#include "platform/sealed_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file.h"
#include "support/scratch_dir.h"

namespace sealed_bytes_test {

namespace {

namespace fs = std::filesystem;

// `size` bytes that differ from one place to the next.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + (i >> 13)) & 0xff);
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything `fd` reads from where it stands.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

std::string held(const plat::SealedBytes& bytes) {
  return bytes.size() == 0 ? std::string() : std::string(bytes.data(), bytes.size());
}

// Files of several sizes (none, one byte, pieces of the copy and a part)
// come out whole, and the same through every descriptor handed out, each
// reading from the start whatever the others read. Nothing can change them:
// not the file they came from, nor anyone holding a descriptor.
TEST(SealedBytesTest, AFileIsCopiedWholeAndCannotChange) {
  const fs::path folder = scratchDir();
  const std::size_t piece = std::size_t{8} << 20;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65537}, 2 * piece + 3}) {
    SCOPED_TRACE(size);
    const fs::path path = folder / "file";
    const std::string bytes = patterned(size);
    writeFile(path, bytes);
    plat::SealedBytes sealed;
    ASSERT_EQ(sealed.copyFile(path.string(), plat::kNoSizeLimit), 0);
    EXPECT_TRUE(held(sealed) == bytes) << sealed.size();

    const int first = sealed.openForReading();
    const int second = sealed.openForReading();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(readAll(first) == bytes);
    EXPECT_TRUE(readAll(second) == bytes);
    // The handed-out descriptor reads only, and the file behind it refuses
    // every change whoever opens it for writing.
    EXPECT_EQ(::fcntl(first, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(::fcntl(first, F_GET_SEALS), F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    const int writer = ::open(("/proc/self/fd/" + std::to_string(first)).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::pwrite(writer, "x", 1, 0), -1);
    EXPECT_EQ(::ftruncate(writer, static_cast<off_t>(size + 1)), -1);
    if (size > 0) {
      EXPECT_EQ(::ftruncate(writer, 0), -1);
    }
    ::close(writer);
    ::close(first);
    ::close(second);

    // Another process maps what it is handed as it is.
    const int handed = sealed.openForReading();
    plat::SealedBytes mapped;
    EXPECT_EQ(mapped.map(handed, plat::kNoSizeLimit), 0);
    ::close(handed);
    EXPECT_TRUE(held(mapped) == bytes);

    // The file changes, the bytes in hand do not.
    writeFile(path, patterned(size + 10).substr(5));
    EXPECT_TRUE(held(sealed) == bytes);
  }
}

// Limits and refusals: a file larger than allowed is refused before it is
// copied, a source that turns out larger while it is copied too; a pipe or
// a folder is no file to copy (nor to map); a copy asked to stop stops.
TEST(SealedBytesTest, WhatIsTooLargeOrNoFileIsRefused) {
  const fs::path folder = scratchDir();
  const fs::path path = folder / "file";
  writeFile(path, patterned(1000));
  const fs::path pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* what;
    fs::path path;
    uint64_t maxSize;
    int error;
  };
  const Case cases[] = {
      {"at the limit", path, 1000, 0},
      {"over the limit", path, 999, EFBIG},
      {"a named pipe", pipe, plat::kNoSizeLimit, plat::kErrorNotRegularFile},
      {"a folder", folder, plat::kNoSizeLimit, EISDIR},
      {"nothing", folder / "missing", plat::kNoSizeLimit, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::SealedBytes sealed;
    EXPECT_EQ(sealed.copyFile(c.path.string(), c.maxSize), c.error);
    EXPECT_EQ(sealed.size(), c.error == 0 ? 1000u : 0u);
  }

  // From a pipe, through this process: whole, or refused past the limit.
  for (const uint64_t limit : {uint64_t{200000}, uint64_t{199999}}) {
    SCOPED_TRACE(limit);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = patterned(200000);
    std::thread writer([&] {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t wrote = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0)
          break;
        sent += static_cast<std::size_t>(wrote);
      }
      ::close(ends[1]);
    });
    plat::SealedBytes sealed;
    const int error = sealed.copyFrom(ends[0], limit);
    ::close(ends[0]);  // (a writer past the limit finds no reader)
    writer.join();
    EXPECT_EQ(error, limit == bytes.size() ? 0 : EFBIG);
    EXPECT_TRUE(error != 0 || held(sealed) == bytes);
    plat::SealedBytes mapped;
    int again[2];
    ASSERT_EQ(::pipe(again), 0);
    EXPECT_EQ(mapped.map(again[0], plat::kNoSizeLimit), plat::kErrorNotRegularFile);
    ::close(again[0]);
    ::close(again[1]);
  }

  std::atomic<bool> stop{true};
  plat::SealedBytes sealed;
  EXPECT_EQ(sealed.copyFile(path.string(), plat::kNoSizeLimit, &stop), ECANCELED);
  EXPECT_EQ(sealed.size(), 0u);
  EXPECT_LT(sealed.openForReading(), 0);
}

}  // namespace

}  // namespace sealed_bytes_test
