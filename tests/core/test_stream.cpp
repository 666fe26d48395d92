// Output to files that cannot be replaced: the sequential stream's window, and the safe
// writer's choice between a temporary file (regular files) and a direct write (FIFOs,
// devices).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "core/LRStream.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(g());
    return b;
}

// Reads a descriptor to its end on a thread (a pipe or FIFO must be drained while written).
class TDrain {
public:
    explicit TDrain(int fd) : t_([this, fd] {
        uint8_t buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got_.insert(got_.end(), buf, buf + n);
        ::close(fd);
    }) {}
    // Opens a FIFO for reading on the thread (opening blocks until a writer comes).
    explicit TDrain(const fs::path& fifo) : t_([this, fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        uint8_t buf[65536];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got_.insert(got_.end(), buf, buf + n);
        if (fd >= 0) ::close(fd);
    }) {}
    Bytes Finish() { t_.join(); return got_; }

private:
    Bytes got_;
    std::thread t_;
};

Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Entries(const fs::path& dir)
{
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

TEST(SequentialFileStream, PatchesInsideTheWindowAndRefusesWhatWasSent)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TDrain drain(fds[0]);
    Bytes expect;
    {
        TLRSequentialFileStream s;
        s.Attach(fds[1]);
        const Bytes head = {'H', 'E', 'A', 'D', 0, 0, 0, 0};
        const Bytes body = Noise(1000, 1);
        ASSERT_TRUE(s.Write(head.data(), 8));
        ASSERT_TRUE(s.Write(body.data(), 1000));
        // A header patched once the size is known: still in the window.
        const uint8_t size[4] = {0xE8, 0x03, 0, 0};
        ASSERT_TRUE(s.Seek(4));
        ASSERT_TRUE(s.Write(size, 4));
        EXPECT_EQ(s.Position(), 8);
        EXPECT_EQ(s.Size(), 1008);
        ASSERT_TRUE(s.Seek(1008));
        expect = head;
        std::copy(size, size + 4, expect.begin() + 4);
        expect.insert(expect.end(), body.begin(), body.end());
        // A block of a window and more goes out at once, with everything before it.
        const Bytes big = Noise(size_t(TLRSequentialFileStream::kWindow) + 3, 2);
        ASSERT_TRUE(s.Write(big.data(), int64_t(big.size())));
        expect.insert(expect.end(), big.begin(), big.end());
        EXPECT_EQ(s.Position(), int64_t(expect.size()));
        EXPECT_FALSE(s.Seek(4));  // sent: cannot be patched any more
        EXPECT_FALSE(s.Seek(int64_t(expect.size()) - 1));
        EXPECT_EQ(s.Position(), int64_t(expect.size()));
        EXPECT_FALSE(s.Seek(int64_t(expect.size()) + 1));  // no holes either
        // Small writes fill the window across its boundary; the last bytes stay patchable.
        const Bytes tail = Noise(size_t(TLRSequentialFileStream::kWindow) + 100, 3);
        for (size_t i = 0; i < tail.size(); i += 700)
            ASSERT_TRUE(s.Write(tail.data() + i, int64_t(std::min<size_t>(700, tail.size() - i))));
        expect.insert(expect.end(), tail.begin(), tail.end());
        const int64_t end = int64_t(expect.size());
        ASSERT_TRUE(s.Seek(end - 50));
        const uint8_t mark[3] = {7, 8, 9};
        ASSERT_TRUE(s.Write(mark, 3));
        std::copy(mark, mark + 3, expect.end() - 50);
        EXPECT_EQ(s.Size(), end);
        uint8_t back[4];
        EXPECT_EQ(s.Read(back, 4), 0);  // write-only
        EXPECT_TRUE(s.Close());
    }
    EXPECT_EQ(drain.Finish(), expect);
}

TEST(SequentialFileStream, WriteFailuresAreReported)
{
    // /dev/full refuses every byte: small writes wait in the window and fail on Close,
    // a large one fails at once, and the failure sticks.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    TLRSequentialFileStream s;
    s.Attach(fd);
    const Bytes b = Noise(size_t(TLRSequentialFileStream::kWindow), 4);
    EXPECT_TRUE(s.Write(b.data(), 100));
    EXPECT_FALSE(s.Write(b.data(), int64_t(b.size())));
    EXPECT_FALSE(s.Write(b.data(), 1));
    EXPECT_FALSE(s.Close());
    EXPECT_FALSE(s.IsOpen());
}

class SafeFileWriterTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("lr_stream_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SafeFileWriterTest, FifosAndDevicesAreWrittenDirectlyAndStayWhatTheyAre)
{
    const Bytes data = Noise(3 * size_t(TLRSequentialFileStream::kWindow) + 17, 5);
    const fs::path fifo = dir / "out.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TDrain drain(fifo);
    {
        TLRSafeFileWriter w(fifo);
        ASSERT_TRUE(w.IsOpen());
        EXPECT_TRUE(w.Direct());
        ASSERT_TRUE(w.Stream().Write(data.data(), 5));
        ASSERT_TRUE(w.Stream().Write(data.data() + 5, int64_t(data.size()) - 5));
        EXPECT_TRUE(w.Commit());
        EXPECT_FALSE(w.Commit());
    }
    EXPECT_EQ(drain.Finish(), data);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(dir), 1);  // no temporary file beside it

    {
        TLRSafeFileWriter w("/dev/null");
        ASSERT_TRUE(w.IsOpen());
        EXPECT_TRUE(w.Direct());
        ASSERT_TRUE(w.Stream().Write(data.data(), int64_t(data.size())));
        EXPECT_TRUE(w.Commit());
    }
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    if (::access("/dev/full", W_OK) == 0) {
        TLRSafeFileWriter w("/dev/full");
        ASSERT_TRUE(w.IsOpen());
        w.Stream().Write(data.data(), 10);
        EXPECT_FALSE(w.Commit());  // the lost bytes are a failed save
    }
    // A folder is no target at all.
    TLRSafeFileWriter d(dir);
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(SafeFileWriterTest, RegularFilesAreReplacedOnlyOnCommit)
{
    const fs::path target = dir / "picture.bmp";
    const Bytes old = Noise(1000, 6), fresh = Noise(2 * size_t(TLRSequentialFileStream::kWindow), 7);
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
    {
        TLRSafeFileWriter w(target);
        ASSERT_TRUE(w.IsOpen());
        EXPECT_FALSE(w.Direct());
        ASSERT_TRUE(w.Stream().Write(fresh.data(), int64_t(fresh.size())));
        // Given up (a failed save): the old file stays and the temporary file goes.
    }
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(Entries(dir), 1);
    {
        TLRSafeFileWriter w(target);
        ASSERT_TRUE(w.Stream().Write(fresh.data(), int64_t(fresh.size())));
        EXPECT_EQ(ReadAll(target), old);  // untouched until the commit
        EXPECT_TRUE(w.Commit());
    }
    EXPECT_EQ(ReadAll(target), fresh);
    EXPECT_EQ(Entries(dir), 1);
}

TEST_F(SafeFileWriterTest, SavingThroughALinkKeepsTheLink)
{
    const fs::path real = dir / "real.bmp", link = dir / "link.bmp";
    const Bytes old = Noise(300, 8), fresh = Noise(700, 9);
    std::ofstream(real, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
    fs::create_symlink(real.filename(), link);  // relative, as links usually are
    {
        TLRSafeFileWriter w(link);
        ASSERT_TRUE(w.IsOpen());
        EXPECT_FALSE(w.Direct());
        ASSERT_TRUE(w.Stream().Write(fresh.data(), int64_t(fresh.size())));
        EXPECT_TRUE(w.Commit());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), fresh);
    EXPECT_EQ(ReadAll(link), fresh);
    EXPECT_EQ(Entries(dir), 2);
}
