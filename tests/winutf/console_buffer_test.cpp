// The console stream buffers, through subclasses that record write_wide and script read_wide.
#include <velto/winutf/console_buffer.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velto::winutf::detail::console_input_buffer_base;
using velto::winutf::detail::console_output_buffer_base;

// Every write_wide call, in order; fails while `fail` is set.
class recording_output : public console_output_buffer_base {
public:
    recording_output() = default;
    recording_output(const recording_output&) = default;
    recording_output(recording_output&&) = default;
    recording_output& operator=(const recording_output&) = default;

    std::vector<std::wstring> calls;
    bool fail = false;

    std::wstring all() const
    {
        std::wstring s;
        for (const auto& c : calls)
            s += c;
        return s;
    }

    void put(const std::string& bytes) { sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())); }

private:
    bool write_wide(const wchar_t* data, std::size_t count, std::size_t& written) override
    {
        if (fail)
            return false;
        calls.emplace_back(data, count);
        written = count;
        return true;
    }
};

// Answers each read_wide with the next scripted batch (nullopt: the read fails); once the script is
// used up, a read succeeds with nothing.
class scripted_input : public console_input_buffer_base {
public:
    explicit scripted_input(std::initializer_list<std::optional<std::wstring>> batches) : batches(batches) {}
    scripted_input(const scripted_input&) = default;
    scripted_input(scripted_input&&) = default;

    std::deque<std::optional<std::wstring>> batches;
    int reads = 0;

    // Bytes up to the next end of input.
    std::string read_to_eof()
    {
        std::string s;
        for (int c = sbumpc(); c != traits_type::eof(); c = sbumpc())
            s += traits_type::to_char_type(c);
        return s;
    }

private:
    bool read_wide(wchar_t* data, std::size_t size, std::size_t& got) override
    {
        ++reads;
        got = 0;
        if (batches.empty())
            return true;
        std::optional<std::wstring> batch = std::move(batches.front());
        batches.pop_front();
        if (!batch)
            return false;
        EXPECT_LE(batch->size(), size);
        batch->copy(data, size);
        got = std::min(batch->size(), size);
        return true;
    }
};

std::wstring units(std::initializer_list<unsigned> values)
{
    std::wstring s;
    for (unsigned v : values)
        s += static_cast<wchar_t>(v);
    return s;
}

// Each byte of a three-byte sequence is flushed on its own, so the first two syncs find only part
// of a character in the put area.
TEST(ConsoleOutputBuffer, MultiByteCharacterSplitAcrossFlushes)
{
    recording_output out;
    for (char byte : std::string("\xE2\x82\xAC")) {
        out.sputc(byte);
        // pubsync reports success even when it has to hold back a partial character.
        EXPECT_EQ(out.pubsync(), 0);
    }
    // Three syncs make three calls. The first two carry zero units, so a held-back partial
    // character still costs a console call, unlike the empty put area below.
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0], L"") << "an incomplete character is held back";
    EXPECT_EQ(out.calls[1], L"");
    EXPECT_EQ(out.calls[2], L"\x20AC");
}

TEST(ConsoleOutputBuffer, InvalidByteAndEmptyFlush)
{
    recording_output out;
    EXPECT_EQ(out.pubsync(), 0);
    EXPECT_TRUE(out.calls.empty()) << "an empty put area makes no console call";

    // A lone 0xFF byte can never begin a valid sequence, so the first sync turns it into U+FFFD
    // instead of holding it back. The second sync then has nothing to send and makes no call.
    out.put("\xFF");
    out.pubsync();
    out.pubsync();
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], L"\xFFFD");
}

// Output is limited to at most 1024 wide units per call, and no cut may fall inside a UTF-8
// sequence or a surrogate pair.
TEST(ConsoleOutputBuffer, LongTextIsSentWholeInChunksThatNeverSplitACharacter)
{
    recording_output out;
    std::ostream os(&out);
    // Each repetition adds six bytes that become three wide units: one for the two-byte sequence
    // and a surrogate pair for the four-byte one. That gives 1023 + 3 * 700 = 3123 units in all.
    std::string text(1023, 'a');
    std::wstring expected(1023, L'a');
    for (int i = 0; i < 700; ++i) {
        text += "\xC3\xA9\xF0\x9F\x98\x80";
        expected += L"\xE9\xD83D\xDE00";
    }
    os << text << std::flush;
    EXPECT_TRUE(os.good());
    EXPECT_EQ(out.all(), expected);
    // 3123 units need at least four calls of 1024. The test expects more than four, so chunks are
    // not assumed to be full.
    EXPECT_GT(out.calls.size(), 4u);
    for (const auto& call : out.calls) {
        EXPECT_LE(call.size(), 1024u);
        // The input holds no U+FFFD of its own, so any U+FFFD here would mean a chunk had cut a
        // sequence.
        EXPECT_EQ(call.find(L'\xFFFD'), std::wstring::npos);
    }
}

TEST(ConsoleOutputBuffer, FailedWriteKeepsTheBytesAndFailsTheStream)
{
    recording_output out;
    std::ostream os(&out);
    // Failing is switched on before anything is written, so the flush in the next line is the
    // first write_wide call and it fails.
    out.fail = true;
    os << "ab" << std::flush;
    EXPECT_TRUE(os.bad());
    EXPECT_TRUE(out.calls.empty());

    // Once writes succeed again, the held bytes go out in one call, which shows the failed write
    // discarded nothing.
    out.fail = false;
    EXPECT_EQ(out.pubsync(), 0);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], L"ab");
}

TEST(ConsoleOutputBuffer, CopyWritesItsOwnPendingBytes)
{
    recording_output a;
    a.put("xy");
    // b copies a's pending "xy". a's sync and its later writes into its own area must not change
    // what b sends.
    recording_output b(a);
    a.pubsync();
    a.put("QQ"); // over the bytes a copy sharing a's storage would see
    b.pubsync();
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0], L"xy");

    recording_output c;
    c.put("z");
    b.put("mn");
    // Copy assignment replaces c's pending "z" with b's pending "mn". The defaulted operator also
    // copies b's recorded calls into c.
    c = b;
    b.pubsync();
    b.put("QQ");
    c.pubsync();
    // back() is used because c's calls were copied from b. The last call must be exactly "mn", so
    // c's own "z" was dropped.
    EXPECT_EQ(c.calls.back(), L"mn");
}

TEST(ConsoleInputBuffer, LinesLoseTheirCarriageReturn)
{
    // Each batch ends with CR LF, and only the LF reaches the stream. The wide U+00E9 comes out as
    // two UTF-8 bytes.
    scripted_input in{L"abc\r\n", L"d\xE9\r\n"};
    std::istream is(&in);
    std::string line;
    ASSERT_TRUE(std::getline(is, line));
    EXPECT_EQ(line, "abc");
    ASSERT_TRUE(std::getline(is, line));
    EXPECT_EQ(line, "d\xC3\xA9");
}

TEST(ConsoleInputBuffer, EmptyBatchesAndFailuresAreEndOfInput)
{
    // Each read_to_eof stops at one end of input. The lone CR converts to nothing, the nullopt
    // batch is a failed read, and only the third batch yields bytes.
    scripted_input in{L"\r", std::nullopt, L"x\n"};
    EXPECT_EQ(in.read_to_eof(), "") << "a batch of only a carriage return";
    EXPECT_EQ(in.read_to_eof(), "") << "a failed read";
    EXPECT_EQ(in.read_to_eof(), "x\n");
}

TEST(ConsoleInputBuffer, CtrlZAtTheStartOfALineEndsInputAndDropsTheBatch)
{
    // Ctrl+Z as the very first unit ends input, and the rest of its batch ("rest\r\n") is lost.
    // The next read starts with the second batch.
    scripted_input first{L"\x1A" L"rest\r\n", L"next\r\n"};
    EXPECT_EQ(first.read_to_eof(), "") << "as the very first input";
    EXPECT_EQ(first.read_to_eof(), "next\n");

    // After a batch that ends in a newline, the next batch starts a line. Its leading Ctrl+Z
    // therefore also ends input and discards "zz\r\n".
    scripted_input after_line{L"line\r\n", L"\x1A" L"zz\r\n", L"more\n"};
    EXPECT_EQ(after_line.read_to_eof(), "line\n");
    EXPECT_EQ(after_line.read_to_eof(), "more\n");
}

TEST(ConsoleInputBuffer, CtrlZInsideALineIsAByte)
{
    // Here Ctrl+Z follows 'a' on the same line, so it passes through as the byte 0x1A.
    scripted_input in{L"a\x1A" L"b\r\n"};
    EXPECT_EQ(in.read_to_eof(), "a\x1A" "b\n");

    // A batch that did not end a line leaves the next one inside that line.
    scripted_input split{L"ab", L"\x1A\r\n"};
    EXPECT_EQ(split.read_to_eof(), "ab\x1A\n");
}

TEST(ConsoleInputBuffer, SurrogatePairSplitAcrossReads)
{
    // The high surrogate ends the first batch. The buffer keeps it until the low surrogate arrives
    // in the next read, then emits one four-byte sequence.
    scripted_input in{units({'x', 0xD83D}), units({0xDE00, 'y', '\n'})};
    EXPECT_EQ(in.read_to_eof(), "x\xF0\x9F\x98\x80y\n");

    scripted_input broken{units({'x', 0xD83D}), units({'A', '\n'}), units({0xDC00, '\n'})};
    EXPECT_EQ(broken.read_to_eof(), "x\xEF\xBF\xBD\n\xEF\xBF\xBD\n")
        << "a high surrogate swallows what follows it; a lone low one is replaced";
}

TEST(ConsoleInputBuffer, FullBatchOfThreeByteCharacters)
{
    // A full batch of units that each need three UTF-8 bytes. The narrow side must hold 3 *
    // wbuffer_size bytes, and the last character must arrive whole.
    scripted_input in{std::wstring(console_input_buffer_base::wbuffer_size, L'\x20AC')};
    const std::string got = in.read_to_eof();
    ASSERT_EQ(got.size(), 3u * console_input_buffer_base::wbuffer_size);
    EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x82\xAC");
}

TEST(ConsoleInputBuffer, PushBackAfterAReadReplacesTheCharacter)
{
    // Putting back a character other than the one just read is accepted and changes what is read
    // next.
    scripted_input in{L"abc\n"};
    EXPECT_EQ(in.sbumpc(), 'a');
    EXPECT_EQ(in.sputbackc('z'), 0);
    EXPECT_EQ(in.read_to_eof(), "zbc\n");
}

TEST(ConsoleInputBuffer, PushBacksAtTheStartStackUpInFrontOfTheNextBatch)
{
    // No batch has been fetched yet, so each push-back has to be stored ahead of input that does
    // not exist yet.
    scripted_input in{L"next\n"};
    EXPECT_NE(in.sputbackc('1'), std::char_traits<char>::eof());
    EXPECT_NE(in.sputbackc('2'), std::char_traits<char>::eof());
    EXPECT_NE(in.sputbackc('3'), std::char_traits<char>::eof());
    // reads is still 0, so a push-back at the start never fetches a batch. The pushed characters
    // come out last-pushed first.
    EXPECT_EQ(in.reads, 0);
    EXPECT_EQ(in.read_to_eof(), "321next\n");
    EXPECT_EQ(in.sungetc(), std::char_traits<char>::eof()) << "eof cannot be pushed back";
}

TEST(ConsoleInputBuffer, PushBackAtTheStartKeepsTheUnreadBatch)
{
    // sgetc fetches the first batch but consumes nothing. The push-back goes in front of that
    // whole unread batch, and the second batch still follows it.
    scripted_input peeked{L"abc\n", L"next\n"};
    EXPECT_EQ(peeked.sgetc(), 'a');
    EXPECT_NE(peeked.sputbackc('z'), std::char_traits<char>::eof());
    EXPECT_EQ(peeked.read_to_eof(), "zabc\nnext\n");

    scripted_input two{L"abc\n"};
    EXPECT_EQ(two.sbumpc(), 'a');
    // Putting back the 'a' just read undoes the read. The next push-back then has to go in front
    // of the batch, giving "yabc\n".
    two.sputbackc('a');
    two.sputbackc('y');
    EXPECT_EQ(two.read_to_eof(), "yabc\n");
}

TEST(ConsoleInputBuffer, SyncDiscardsEverythingBuffered)
{
    scripted_input in{L"abc\n", L"new\n"};
    EXPECT_EQ(in.sbumpc(), 'a');
    // Sync after reading 'a' drops the unread "bc\n", so the next read fetches the second batch.
    EXPECT_EQ(in.pubsync(), 0);
    EXPECT_EQ(in.read_to_eof(), "new\n");

    scripted_input pending{units({'x', 0xD83D}), units({0xDE00, '\n'})};
    EXPECT_EQ(pending.sbumpc(), 'x');
    pending.pubsync();
    EXPECT_EQ(pending.read_to_eof(), "\xEF\xBF\xBD\n") << "the waiting high surrogate is gone too";

    scripted_input pushed{L"q\n"};
    // The push-back happens before any batch is fetched. Sync discards 'p', and the first batch is
    // still read afterwards.
    pushed.sputbackc('p');
    pushed.pubsync();
    EXPECT_EQ(pushed.read_to_eof(), "q\n");

    // Discarded converted input also resets the start of a line, so Ctrl+Z ends input again.
    scripted_input mid_line{L"ab", L"\x1A\n"};
    // The batch "ab" has no line end, so without the sync the Ctrl+Z would be read as an ordinary
    // byte, as CtrlZInsideALineIsAByte shows.
    EXPECT_EQ(mid_line.sbumpc(), 'a');
    mid_line.pubsync();
    EXPECT_EQ(mid_line.read_to_eof(), "");
}

TEST(ConsoleInputBuffer, CopiesAndMovesReadTheirOwnStorage)
{
    scripted_input a{L"abcdef\n"};
    EXPECT_EQ(a.sbumpc(), 'a');
    EXPECT_EQ(a.sbumpc(), 'b');
    // b is copied after two reads. a's push-back over its own 'b' must not reach b, so b can still
    // unget 'b' and read on from there.
    scripted_input b(a);
    a.sputbackc('Q'); // over the 'b' in a's buffer
    EXPECT_EQ(a.sbumpc(), 'Q');
    EXPECT_EQ(b.sungetc(), 'b');
    EXPECT_EQ(b.read_to_eof(), "bcdef\n");

    scripted_input p{L"next\n"};
    p.sputbackc('1');
    p.sputbackc('2');
    // copy receives the two pending push-backs. The third one, made on p afterwards, shows only in
    // p.
    scripted_input copy(p);
    p.sputbackc('3');
    EXPECT_EQ(copy.read_to_eof(), "21next\n");
    EXPECT_EQ(p.read_to_eof(), "321next\n");

    scripted_input q{L"rest\n"};
    q.sputbackc('1');
    // The moved-to buffer keeps the pending push-back of '1'.
    scripted_input moved(std::move(q));
    EXPECT_EQ(moved.read_to_eof(), "1rest\n");
}

} // namespace
