/*
 * Compresses 200 copies of a 38-byte sentence (7600 bytes) with bzip2 at block size 9, expands the
 * result into a buffer of the original size, and prints the three sizes and whether the round trip
 * matches.
 */
#include "../demo.hpp"

#include <bzlib.h>

#include <iostream>
#include <string>
#include <vector>

VELTO_DEMO_SECTION(130, "bzip2: compress and expand a buffer")
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "velto compresses repetitive text well. ";
    // 600 bytes over the input size leave room for data that does not shrink.
    std::vector<char> packed(text.size() + 600);
    unsigned packed_len = static_cast<unsigned>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &packed_len, &text[0], static_cast<unsigned>(text.size()), 9, 0, 0);
    std::string back(text.size(), '\0');
    unsigned back_len = static_cast<unsigned>(back.size());
    int rc = BZ2_bzBuffToBuffDecompress(&back[0], &back_len, packed.data(), packed_len, 0, 0);
    std::cout << "   bzip2 " << BZ2_bzlibVersion() << ": " << text.size() << " bytes -> " << packed_len
              << " bytes -> " << back_len << " bytes, " << (rc == BZ_OK && back == text ? "identical" : "DIFFERENT")
              << '\n';
}
