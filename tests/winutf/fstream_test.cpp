// File streams opened by UTF-8 name: the standard streams' behaviour, and refused names.
#include <velto/winutf/fstream.hpp>

#include <tests/winutf/temp_directory.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

namespace {

namespace wu = velto::winutf;
using velto::test::temp_directory;

// The bytes of a file, read through the wide API.
std::string contents(const std::wstring& path)
{
    // Read and write sharing lets the file be read even while another handle to it is open.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(missing)";
    // A single read of at most 64 KiB; the files written here are only a few bytes.
    std::string s(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(h, s.data(), static_cast<DWORD>(s.size()), &got, nullptr);
    CloseHandle(h);
    // Trims to the bytes actually read.
    s.resize(got);
    return s;
}

int entries(const std::wstring& dir)
{
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    int n = 0;
    do
        n += found.cFileName[0] != L'.';
    while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

TEST(Fstream, WritesAndReadsAFileByItsUtf8Name)
{
    const temp_directory dir(L"fstream");
    const std::string name = dir.path() + "\\r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.txt";
    const std::wstring wide = dir.wide() + L"\\r\xE9sum\xE9 \xD83D\xDE00.txt";
    {
        // The inner block closes the stream and flushes it before the file is read back by its
        // wide name.
        wu::ofstream out(name);
        ASSERT_TRUE(out.is_open());
        ASSERT_TRUE(out.rdbuf()->is_open());
        out << "na\xC3\xAFve " << 42;
    }
    EXPECT_EQ(contents(wide), "na\xC3\xAFve 42");

    // Reading back through the UTF-8 name proves that both spellings reach the same file.
    wu::ifstream in(name.c_str());
    ASSERT_TRUE(in);
    std::string word;
    int number = 0;
    in >> word >> number;
    EXPECT_EQ(word, "na\xC3\xAFve");
    EXPECT_EQ(number, 42);
    in.close();
    EXPECT_FALSE(in.is_open());

    wu::ifstream missing(dir.path() + "\\missing");
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.fail());
    // A failed open leaves errno as the underlying open set it.
    EXPECT_EQ(errno, ENOENT);
}

TEST(Fstream, OpenModesAreTheStandardOnes)
{
    const temp_directory dir(L"modes");
    const std::string name = dir.path() + "\\\xE6\x97\xA5\xE6\x9C\xAC.bin";
    const std::wstring wide = dir.wide() + L"\\\x65E5\x672C.bin";

    // Each temporary stream is flushed and closed at the end of its statement, before contents
    // reads the file.
    wu::ofstream(name, std::ios::binary) << "a\nb";
    EXPECT_EQ(contents(wide), "a\nb") << "binary: no line-end translation";
    wu::ofstream(name) << "a\nb";
    EXPECT_EQ(contents(wide), "a\r\nb") << "text mode translates";
    wu::ofstream(name, std::ios::binary | std::ios::app) << "+";
    // Text mode wrote "a\r\nb" (4 bytes), so appending "+" makes 5.
    EXPECT_EQ(contents(wide), "a\r\nb+") << "app appends";
    {
        // in with out opens without truncating, and ate places the put position at 5; writing at 0
        // then replaces only the 'a'.
        wu::ofstream out(name, std::ios::binary | std::ios::in | std::ios::ate);
        EXPECT_EQ(static_cast<long long>(out.tellp()), 5) << "ate starts at the end";
        out.seekp(0);
        out << "A";
    }
    EXPECT_EQ(contents(wide), "A\r\nb+") << "out with in keeps the rest";
    {
        wu::fstream io(name, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(io.is_open());
        char c = 0;
        // The bytes are Z-to-be, '\r', '\n', 'b', '+', so offset 4 is '+'.
        io.seekg(4);
        io.get(c);
        EXPECT_EQ(c, '+');
        io.seekp(0);
        io << "Z";
    }
    EXPECT_EQ(contents(wide), "Z\r\nb+");
    wu::fstream(name, std::ios::in | std::ios::out | std::ios::trunc) << "t";
    EXPECT_EQ(contents(wide), "t") << "trunc empties";

    wu::fstream update(dir.path() + "\\missing", std::ios::in | std::ios::out);
    EXPECT_FALSE(update.is_open()) << "in|out does not create";
}

TEST(Fstream, OpenCloseReopenMoveAndSwap)
{
    const temp_directory dir(L"reopen");
    const std::string first = dir.path() + "\\first \xC3\xA9";
    const std::string second = dir.path() + "\\second \xC3\xA9";
    wu::ofstream out;
    EXPECT_FALSE(out.is_open());
    out.open(first);
    ASSERT_TRUE(out.is_open());
    // The first file stays open and the failbit is set; after clear() the "1" below goes to the
    // first file.
    out.open(second);
    EXPECT_TRUE(out.fail()) << "opening an open stream fails";
    out.clear();
    out << "1";
    out.close();
    out.open(second.c_str(), std::ios::out);
    ASSERT_TRUE(out);
    out << "2";
    wu::ofstream moved(std::move(out));
    moved << "2";
    wu::ofstream other(first, std::ios::app);
    // After the swap, moved writes to the first file in append mode and other owns the second, so
    // the first file ends "11" and the second holds "2" from out and "2" from moved.
    swap(moved, other);
    moved << "1";
    other.close();
    moved.close();
    EXPECT_EQ(contents(dir.wide() + L"\\first \xE9"), "11");
    EXPECT_EQ(contents(dir.wide() + L"\\second \xE9"), "22");
}

TEST(Fstream, RefusedNamesOpenNothing)
{
    const temp_directory dir(L"badstream");
    // What a replacing conversion would open.
    const std::wstring replaced = dir.wide() + L"\\x\xFFFD.txt";
    {
        wu::ofstream keep(velto::test::utf8(replaced));
        keep << "keep";
    }
    ASSERT_EQ(contents(replaced), "keep");
    const std::string bad = dir.path() + "\\x\xFF.txt";
    // A lead byte announcing two trail bytes followed by only one: the name ends in a truncated
    // sequence.
    const std::string truncated = dir.path() + "\\x\xE2\x82";

    for (const std::string& name : {bad, truncated}) {
        SCOPED_TRACE(name);
        errno = 0;
        wu::ofstream out(name);
        EXPECT_FALSE(out.is_open());
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        wu::ifstream in(name);
        EXPECT_FALSE(in.is_open());
        EXPECT_EQ(errno, EILSEQ);
        errno = 0;
        // With trunc, an open that reached the replaced name would empty it, as the check after
        // the loop shows.
        wu::fstream io(name, std::ios::in | std::ios::out | std::ios::trunc);
        EXPECT_FALSE(io.is_open());
        EXPECT_EQ(errno, EILSEQ);
    }
    EXPECT_EQ(contents(replaced), "keep") << "not truncated";
    // Only the "keep" file exists: no refused open created anything.
    EXPECT_EQ(entries(dir.wide()), 1) << "nothing created";

    // A null name fails with EINVAL; an empty name, below, fails as a missing file with ENOENT.
    wu::ofstream null_name(static_cast<const char*>(nullptr));
    EXPECT_TRUE(null_name.fail());
    EXPECT_EQ(errno, EINVAL);
    wu::ifstream empty_name("");
    EXPECT_TRUE(empty_name.fail());
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
