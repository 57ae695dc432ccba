// Data through the bzip2 DLL and back, whole-buffer and streaming, and damaged input rejected.
#include <bzlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compressible but not trivial: text with a slowly changing pattern.
std::string sample(size_t size)
{
    // Builds lines from a linear congruential sequence until at least size bytes exist, then cuts
    // to exactly size; size 0 skips the loop and gives an empty string. The fixed start value
    // makes every call with the same size return the same text.
    std::string s;
    s.reserve(size);
    unsigned x = 12345;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // (x >> 16) % 97 picks a number from 0 to 96, so lines repeat often enough to compress
        // well without all being the same.
        s += "line " + std::to_string((x >> 16) % 97) + " of the sample\n";
    }
    s.resize(size);
    return s;
}

std::vector<char> compress(const std::string& in, int block_size = 9)
{
    // Room for the input plus 1% plus 600 bytes, e.g. 1000 input bytes get 1610; len then shrinks
    // the vector to what was written.
    std::vector<char> out(in.size() + in.size() / 100 + 600);
    unsigned len = static_cast<unsigned>(out.size());
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()),
                                      static_cast<unsigned>(in.size()), block_size, 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    out.resize(len);
    return out;
}

// Takes the stream by value, so each call works on its own copy; out is sized to capacity first
// and is emptied on any code but BZ_OK.
int decompress(std::vector<char> in, size_t capacity, std::string& out)
{
    out.assign(capacity, '\0');
    unsigned len = static_cast<unsigned>(capacity);
    int rc = BZ2_bzBuffToBuffDecompress(&out[0], &len, in.data(), static_cast<unsigned>(in.size()), 0, 0);
    out.resize(rc == BZ_OK ? len : 0);
    return rc;
}

} // namespace

TEST(Bzip2, VersionIsTheDebianSource)
{
    EXPECT_EQ(std::string(BZ2_bzlibVersion()).rfind("1.0.8", 0), 0u) << BZ2_bzlibVersion();
}

TEST(Bzip2, WholeBufferRoundTrips)
{
    // Empty input, one byte, a small buffer, and at level 9 more than 900000 bytes, past what one
    // block holds.
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(900001)}) {
        std::string in = sample(size);
        std::vector<char> packed = compress(in, size > 100000 ? 9 : 1);
        if (size > 1000) {
            EXPECT_LT(packed.size(), in.size() / 2);
        }
        std::string out;
        // One spare byte of capacity, so success does not need an exact fit; the length written
        // must still match the input.
        ASSERT_EQ(decompress(packed, size + 1, out), BZ_OK) << size;
        EXPECT_EQ(out, in) << size;
    }
}

TEST(Bzip2, StreamingRoundTripInSmallSteps)
{
    std::string in = sample(200000);
    std::vector<char> packed(in.size() + 1000);
    bz_stream c{};
    ASSERT_EQ(BZ2_bzCompressInit(&c, 5, 0, 0), BZ_OK);
    c.next_in = const_cast<char*>(in.data());
    c.avail_in = static_cast<unsigned>(in.size());
    c.next_out = packed.data();
    c.avail_out = static_cast<unsigned>(packed.size());
    int rc;
    while ((rc = BZ2_bzCompress(&c, BZ_FINISH)) == BZ_FINISH_OK) {
    }
    ASSERT_EQ(rc, BZ_STREAM_END);
    packed.resize(c.total_out_lo32);
    ASSERT_EQ(BZ2_bzCompressEnd(&c), BZ_OK);

    std::string out(in.size(), '\0');
    bz_stream d{};
    ASSERT_EQ(BZ2_bzDecompressInit(&d, 0, 0), BZ_OK);
    d.next_in = packed.data();
    d.next_out = &out[0];
    size_t fed = 0;
    do {
        // Feed 97 bytes and take 1000 at a time to cross every internal boundary.
        if (d.avail_in == 0 && fed < packed.size()) {
            d.next_in = packed.data() + fed;
            d.avail_in = static_cast<unsigned>(std::min<size_t>(97, packed.size() - fed));
            fed += d.avail_in;
        }
        // The library advances next_out itself, so only the room is renewed: at 199500 bytes
        // written it becomes min(1000, 500) = 500.
        d.avail_out = static_cast<unsigned>(std::min<size_t>(1000, out.size() - d.total_out_lo32));
        rc = BZ2_bzDecompress(&d);
    } while (rc == BZ_OK);
    EXPECT_EQ(rc, BZ_STREAM_END);
    EXPECT_EQ(BZ2_bzDecompressEnd(&d), BZ_OK);
    EXPECT_EQ(out, in);
}

TEST(Bzip2, DamagedStreamsAreRejected)
{
    std::string in = sample(50000);
    std::vector<char> packed = compress(in);
    std::string out;

    std::vector<char> bad_magic = packed;
    bad_magic[0] = 'X';
    EXPECT_EQ(decompress(bad_magic, in.size(), out), BZ_DATA_ERROR_MAGIC);

    std::vector<char> flipped = packed;
    // XOR with 0x55 changes one byte in the middle and leaves the magic header intact, so the
    // error comes from the data.
    flipped[flipped.size() / 2] ^= 0x55;
    EXPECT_EQ(decompress(flipped, in.size(), out), BZ_DATA_ERROR);

    std::vector<char> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_EQ(decompress(truncated, in.size(), out), BZ_UNEXPECTED_EOF);

    // Capacity one byte short must fail with BZ_OUTBUFF_FULL.
    EXPECT_EQ(decompress(packed, in.size() - 1, out), BZ_OUTBUFF_FULL);
}
