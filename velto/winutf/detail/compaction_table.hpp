// Shuffle controls that pack the places a text has to the front of a vector. The vector conversions
// build each output unit in a fixed-width slot and keep only what the text has; a byte shuffle with
// one of these controls, picked by what each slot keeps, then packs a whole vector, and the table
// tells how many bytes that leaves. Places past the packed ones come out zero.
#ifndef VELTO_WINUTF_DETAIL_COMPACTION_TABLE_HPP
#define VELTO_WINUTF_DETAIL_COMPACTION_TABLE_HPP

#include <immintrin.h>

namespace velto::winutf::detail {

struct compaction_table {
    alignas(16) unsigned char control[256][16];
    unsigned char count[256];
};

// Slots of Width bytes, Units of them in a vector, holding places of Size bytes; kept(i, u) is how
// many places at the start of unit u's slot the control i keeps, and count[i] how many places that
// makes.
template <unsigned Width, unsigned Units, unsigned Size, class Kept>
constexpr compaction_table make_compaction_table(Kept kept)
{
    compaction_table t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned k = 0, places = 0;
        for (unsigned u = 0; u < Units; ++u)
            for (unsigned place = 0; place < kept(i, u); ++place, ++places)
                for (unsigned b = 0; b < Size; ++b)
                    t.control[i][k++] = static_cast<unsigned char>(Width * u + Size * place + b);
        t.count[i] = static_cast<unsigned char>(places);
        while (k < 16)
            t.control[i][k++] = 0x80;
    }
    return t;
}

// UTF-16 output, eight 16-bit units: unit u is kept where bit u of the index is set.
inline constexpr compaction_table kept_units =
    make_compaction_table<2, 8, 2>([](unsigned i, unsigned u) { return (i >> u) & 1; });

// UTF-8 output, eight two-byte slots: unit u's form has two bytes where bit u of the index is set,
// else one.
inline constexpr compaction_table two_byte_forms =
    make_compaction_table<2, 8, 1>([](unsigned i, unsigned u) { return 1 + ((i >> u) & 1); });

// UTF-8 output, four four-byte slots: unit u's form has ((index >> 2u) & 3) + 1 bytes.
inline constexpr compaction_table four_byte_forms =
    make_compaction_table<4, 4, 1>([](unsigned i, unsigned u) { return 1 + ((i >> (2 * u)) & 3); });

__attribute__((target("sse2"), always_inline)) inline __m128i control128(const compaction_table& table, unsigned index)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.control[index]));
}

// Two controls, one per 128-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i control256(const compaction_table& table, unsigned lo,
                                                                         unsigned hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(control128(table, lo)), control128(table, hi), 1);
}

} // namespace velto::winutf::detail

#endif // VELTO_WINUTF_DETAIL_COMPACTION_TABLE_HPP
