#include "dwarf_cfi_i386.hpp"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velto::stacktrace::detail::cfi {

namespace {

// Bytes of call-frame information, read within bounds: a read past the end fails the cursor.
struct cursor {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    std::size_t left() const noexcept { return static_cast<std::size_t>(end - at); }

    std::uint8_t u8() noexcept
    {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return *at++;
    }

    // A little-endian value of `size` bytes; only the low 32 bits of an 8-byte one matter here.
    std::uint32_t fixed(unsigned size) noexcept
    {
        if (left() < size) {
            ok = false;
            at = end;
            return 0;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size && i < 4; ++i)
            value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
        at += size;
        return value;
    }

    std::uint32_t uleb() noexcept
    {
        std::uint32_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = u8();
            if (!ok)
                return 0;
            if (shift < 32)
                value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
    }

    std::int32_t sleb() noexcept
    {
        std::uint32_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = u8();
            if (!ok)
                return 0;
            if (shift < 32)
                value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                if (shift + 7 < 32 && (byte & 0x40) != 0)
                    value |= ~std::uint32_t{0} << (shift + 7);
                return static_cast<std::int32_t>(value);
            }
        }
    }

    void skip(std::size_t n) noexcept
    {
        if (left() < n) {
            ok = false;
            at = end;
            return;
        }
        at += n;
    }

    std::uint32_t address() const noexcept { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(at)); }
};

// Pointer encodings of .eh_frame.
constexpr std::uint8_t pe_omit = 0xFF;
constexpr std::uint8_t pe_absptr = 0x00;
constexpr std::uint8_t pe_pcrel = 0x10;
constexpr std::uint8_t pe_aligned = 0x50;
constexpr std::uint8_t pe_indirect = 0x80;

// Reads a pointer in `encoding`. `usable` tells whether the value is an address of this process:
// absolute and pc-relative forms are; forms relative to bases that only a linker's tables know are
// read past but not usable (GCC emits none of them for Windows code).
bool read_encoded(cursor& c, std::uint8_t encoding, std::uint32_t& value, bool& usable) noexcept
{
    usable = false;
    value = 0;
    if (encoding == pe_omit)
        return true;
    const std::uint8_t application = encoding & 0x70;
    if (application == pe_aligned)
        c.skip((4 - c.address() % 4) % 4);
    const std::uint32_t here = c.address();
    switch (encoding & 0x0F) {
    case 0x00: // absptr
    case 0x03: // udata4
    case 0x0B: // sdata4
        value = c.fixed(4);
        break;
    case 0x01:
        value = c.uleb();
        break;
    case 0x02:
        value = c.fixed(2);
        break;
    case 0x0A:
        value = static_cast<std::uint32_t>(static_cast<std::int16_t>(c.fixed(2)));
        break;
    case 0x04: // udata8
    case 0x0C: // sdata8
        value = c.fixed(8);
        break;
    case 0x09:
        value = static_cast<std::uint32_t>(c.sleb());
        break;
    default:
        return false;
    }
    if (application == pe_pcrel)
        value += here;
    usable = (application == pe_absptr || application == pe_pcrel || application == pe_aligned) &&
             (encoding & pe_indirect) == 0;
    return c.ok;
}

// What a CIE says about the FDEs that refer to it.
struct cie_info {
    const std::uint8_t* record = nullptr; // its length field: which CIE this is
    std::uint32_t code_align = 0;
    std::int32_t data_align = 0;
    std::uint8_t fde_encoding = pe_absptr;
    bool augmented = false; // "z": FDEs carry augmentation data, preceded by its length
    const std::uint8_t* program = nullptr;
    const std::uint8_t* program_end = nullptr;
};

bool parse_cie(const std::uint8_t* record, const std::uint8_t* section_end, cie_info& cie) noexcept
{
    cursor c{record, section_end};
    const std::uint32_t length = c.fixed(4);
    if (!c.ok || length < 4 || length > c.left())
        return false;
    c.end = c.at + length;
    const std::uint32_t id = c.fixed(4);
    const std::uint8_t version = c.u8();
    if (id != 0 || (version != 1 && version != 3))
        return false;
    const std::uint8_t* augmentation = c.at;
    for (std::uint8_t ch = c.u8(); ch != 0; ch = c.u8())
        if (!c.ok)
            return false;
    cie.code_align = c.uleb();
    cie.data_align = c.sleb();
    const std::uint32_t return_column = version == 1 ? c.u8() : c.uleb();
    // Only eip holds return addresses on x86.
    if (!c.ok || return_column != eip)
        return false;
    cie.fde_encoding = pe_absptr;
    cie.augmented = *augmentation == 'z';
    if (cie.augmented) {
        const std::uint32_t size = c.uleb();
        cursor data{c.at, c.at + (size < c.left() ? size : c.left())};
        c.skip(size);
        for (const std::uint8_t* a = augmentation + 1; *a != 0; ++a) {
            std::uint32_t ignored;
            bool usable;
            switch (*a) {
            case 'R': // the encoding of the FDEs' addresses
                cie.fde_encoding = data.u8();
                break;
            case 'L': // the encoding of the language-specific data pointer
                data.u8();
                break;
            case 'P': // the personality routine
                if (!read_encoded(data, data.u8(), ignored, usable))
                    return false;
                break;
            case 'S': // a signal frame: nothing to read
                break;
            default:
                return false;
            }
        }
        if (!data.ok)
            return false;
    } else if (*augmentation != 0) {
        return false;
    }
    if (!c.ok)
        return false;
    cie.record = record;
    cie.program = c.at;
    cie.program_end = c.end;
    return true;
}

struct fde_info {
    cie_info cie;
    std::uint32_t pc_begin;
    const std::uint8_t* program;
    const std::uint8_t* program_end;
};

// The FDE whose range holds `pc`, by a scan of the section: Windows images carry no sorted index
// of their .eh_frame.
bool find_fde(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t pc, fde_info& fde) noexcept
{
    cie_info cie; // the last CIE read: consecutive FDEs mostly share theirs
    for (const std::uint8_t* record = begin; end - record >= 8;) {
        cursor c{record, end};
        const std::uint32_t length = c.fixed(4);
        // A zero length ends the table; 64-bit lengths have no place in a 32-bit image.
        if (length < 4 || length > c.left())
            return false;
        const std::uint8_t* next = c.at + length;
        c.end = next;
        const std::uint8_t* id_at = c.at;
        const std::uint32_t id = c.fixed(4);
        record = next;
        // Not a CIE: an FDE whose id is its distance back to its CIE.
        if (id == 0 || id > static_cast<std::size_t>(id_at - begin))
            continue;
        if (cie.record != id_at - id && !parse_cie(id_at - id, end, cie))
            continue;
        std::uint32_t start;
        std::uint32_t range;
        bool usable;
        bool ignored;
        if (!read_encoded(c, cie.fde_encoding, start, usable) ||
            !read_encoded(c, cie.fde_encoding & 0x0F, range, ignored) || !usable || pc - start >= range)
            continue;
        if (cie.augmented)
            c.skip(c.uleb());
        if (!c.ok)
            return false;
        fde = {cie, start, c.at, next};
        return true;
    }
    return false;
}

// Whether a section header can name .eh_frame: GNU ld writes a long name as "/" and its offset in
// the COFF string table, which is not loaded; other linkers cut it to eight characters.
bool may_name_eh_frame(const BYTE (&name)[IMAGE_SIZEOF_SHORT_NAME]) noexcept
{
    static const char cut[IMAGE_SIZEOF_SHORT_NAME] = {'.', 'e', 'h', '_', 'f', 'r', 'a', 'm'};
    bool same = true;
    for (unsigned i = 0; i < IMAGE_SIZEOF_SHORT_NAME; ++i)
        same = same && name[i] == static_cast<BYTE>(cut[i]);
    if (same)
        return true;
    if (name[0] != '/' || name[1] < '0' || name[1] > '9')
        return false;
    for (unsigned i = 2; i < IMAGE_SIZEOF_SHORT_NAME && name[i] != 0; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// The .eh_frame section of the module that holds `pc`, found in the image's own section table: a
// loaded, readable, non-discardable data section whose first record is a valid CIE. Debug sections,
// which also carry long names, are discardable.
bool find_eh_frame(std::uint32_t pc, safe_memory& memory, const std::uint8_t*& begin, const std::uint8_t*& end) noexcept
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(pc)), &module))
        return false;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    IMAGE_DOS_HEADER dos;
    if (!memory.read(base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 || dos.e_lfanew > 0x10000)
        return false;
    const std::uintptr_t nt = base + static_cast<std::uintptr_t>(dos.e_lfanew);
    IMAGE_NT_HEADERS32 headers;
    if (!memory.read(nt, headers) || headers.Signature != IMAGE_NT_SIGNATURE ||
        headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    const std::uintptr_t sections =
        nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader;
    const std::uint32_t image_size = headers.OptionalHeader.SizeOfImage;
    constexpr DWORD wanted = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    constexpr DWORD unwanted = IMAGE_SCN_MEM_DISCARDABLE | IMAGE_SCN_MEM_EXECUTE;
    for (unsigned i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!memory.read(sections + i * sizeof section, section))
            return false;
        const std::uint32_t size = section.Misc.VirtualSize;
        if (!may_name_eh_frame(section.Name) || (section.Characteristics & wanted) != wanted ||
            (section.Characteristics & unwanted) != 0 || section.VirtualAddress > image_size ||
            size > image_size - section.VirtualAddress || !memory.readable(base + section.VirtualAddress, size))
            continue;
        const auto* first = reinterpret_cast<const std::uint8_t*>(base + section.VirtualAddress);
        cie_info cie;
        if (parse_cie(first, first + size, cie)) {
            begin = first;
            end = first + size;
            return true;
        }
    }
    return false;
}

enum rule_kind : std::uint8_t {
    same_value,       // the caller's value is this frame's (also where nothing is said)
    undefined,        // the caller's value is lost
    offset,           // saved at CFA + value
    val_offset,       // is CFA + value
    in_register,      // is this frame's register `reg`
    expression,       // saved at the address that `expr` computes from the CFA
    val_expression,   // is what `expr` computes from the CFA
    register_offset,  // CFA only: register `reg` + value
    cfa_expression,   // CFA only: what `expr` computes
};

struct rule {
    rule_kind kind;
    std::uint8_t reg;
    std::int32_t value;
    const std::uint8_t* expr; // a DWARF expression block: its length, then its operations
};

// How to find the CFA and the caller's registers at one address of a function.
struct row {
    rule cfa;
    rule saved[register_count];
};

// Evaluates a DWARF expression block with the operations GCC emits for call-frame information
// (register-relative addresses and loads, as for a realigned stack), `initial` on the stack first.
bool evaluate(const std::uint8_t* block, const std::uint8_t* limit, const registers& regs, safe_memory& memory,
              const std::uint32_t* initial, std::uint32_t& result) noexcept
{
    cursor c{block, limit};
    const std::uint32_t length = c.uleb();
    if (!c.ok || length > c.left())
        return false;
    c.end = c.at + length;
    std::uint32_t stack[8];
    unsigned depth = 0;
    if (initial != nullptr)
        stack[depth++] = *initial;
    const auto push = [&](std::uint32_t v) {
        if (depth == sizeof stack / sizeof stack[0])
            return false;
        stack[depth++] = v;
        return true;
    };
    while (c.at < c.end) {
        const std::uint8_t op = c.u8();
        bool pushed = true;
        if (op >= 0x30 && op <= 0x4F) { // lit0..lit31
            pushed = push(op - 0x30u);
        } else if ((op >= 0x70 && op <= 0x8F) || op == 0x92) { // breg0..breg31, bregx
            const std::uint32_t r = op == 0x92 ? c.uleb() : op - 0x70u;
            const std::int32_t offset_value = c.sleb();
            if (!regs.has(r))
                return false;
            pushed = push(regs.value[r] + static_cast<std::uint32_t>(offset_value));
        } else {
            switch (op) {
            case 0x06: { // deref
                std::uint32_t v;
                if (depth == 0 || !memory.read(stack[depth - 1], v))
                    return false;
                stack[depth - 1] = v;
                break;
            }
            case 0x08: pushed = push(c.u8()); break;
            case 0x09: pushed = push(static_cast<std::uint32_t>(static_cast<std::int8_t>(c.u8()))); break;
            case 0x0A: pushed = push(c.fixed(2)); break;
            case 0x0B: pushed = push(static_cast<std::uint32_t>(static_cast<std::int16_t>(c.fixed(2)))); break;
            case 0x0C:
            case 0x0D: pushed = push(c.fixed(4)); break;
            case 0x10: pushed = push(c.uleb()); break;
            case 0x11: pushed = push(static_cast<std::uint32_t>(c.sleb())); break;
            case 0x12: // dup
                pushed = depth > 0 && push(stack[depth - 1]);
                break;
            case 0x13: // drop
                if (depth == 0)
                    return false;
                --depth;
                break;
            case 0x16: // swap
                if (depth < 2)
                    return false;
                {
                    const std::uint32_t top = stack[depth - 1];
                    stack[depth - 1] = stack[depth - 2];
                    stack[depth - 2] = top;
                }
                break;
            case 0x1A: // and
            case 0x1C: // minus
            case 0x22: // plus
                if (depth < 2)
                    return false;
                --depth;
                stack[depth - 1] = op == 0x1A   ? stack[depth - 1] & stack[depth]
                                   : op == 0x1C ? stack[depth - 1] - stack[depth]
                                                : stack[depth - 1] + stack[depth];
                break;
            case 0x23: // plus_uconst
                if (depth == 0)
                    return false;
                stack[depth - 1] += c.uleb();
                break;
            case 0x96: // nop
                break;
            default:
                return false;
            }
        }
        if (!pushed || !c.ok)
            return false;
    }
    if (depth == 0)
        return false;
    result = stack[depth - 1];
    return true;
}

void set_rule(row& r, std::uint32_t column, rule_kind kind, std::int32_t value, std::uint32_t reg,
              const std::uint8_t* expr) noexcept
{
    // Columns of registers that unwinding does not restore (the x87 and SSE ones) are read past.
    if (column < register_count)
        r.saved[column] = {kind, static_cast<std::uint8_t>(reg < 256 ? reg : 255), value, expr};
}

// Runs a call-frame program up to `pc`, starting at `location` with the rules in `r`. `initial`
// holds the rules after the CIE's program, which DW_CFA_restore returns to.
bool run(cursor c, const cie_info& cie, std::uint32_t pc, std::uint32_t location, row& r, const row& initial) noexcept
{
    row remembered[4];
    unsigned depth = 0;
    const std::int32_t data_align = cie.data_align;
    while (c.at < c.end) {
        const std::uint8_t op = c.u8();
        std::uint32_t advance = 0;
        bool advances = false;
        const std::uint8_t* block = nullptr;
        switch (op >> 6) {
        case 1: // advance_loc
            advance = op & 0x3F;
            advances = true;
            break;
        case 2: // offset
            set_rule(r, op & 0x3F, offset, static_cast<std::int32_t>(c.uleb()) * data_align, 0, nullptr);
            break;
        case 3: // restore
            if ((op & 0x3F) < register_count)
                r.saved[op & 0x3F] = initial.saved[op & 0x3F];
            break;
        default:
            switch (op) {
            case 0x00: // nop
                break;
            case 0x01: { // set_loc
                bool usable;
                if (!read_encoded(c, cie.fde_encoding, location, usable) || !usable)
                    return false;
                if (location > pc)
                    return true;
                break;
            }
            case 0x02: advance = c.u8(); advances = true; break;
            case 0x03: advance = c.fixed(2); advances = true; break;
            case 0x04: advance = c.fixed(4); advances = true; break;
            case 0x05: { // offset_extended
                const std::uint32_t column = c.uleb();
                set_rule(r, column, offset, static_cast<std::int32_t>(c.uleb()) * data_align, 0, nullptr);
                break;
            }
            case 0x06: { // restore_extended
                const std::uint32_t column = c.uleb();
                if (column < register_count)
                    r.saved[column] = initial.saved[column];
                break;
            }
            case 0x07: set_rule(r, c.uleb(), undefined, 0, 0, nullptr); break;
            case 0x08: set_rule(r, c.uleb(), same_value, 0, 0, nullptr); break;
            case 0x09: { // register
                const std::uint32_t column = c.uleb();
                set_rule(r, column, in_register, 0, c.uleb(), nullptr);
                break;
            }
            case 0x0A: // remember_state
                if (depth == sizeof remembered / sizeof remembered[0])
                    return false;
                remembered[depth++] = r;
                break;
            case 0x0B: // restore_state
                if (depth == 0)
                    return false;
                r = remembered[--depth];
                break;
            case 0x0C: { // def_cfa
                const std::uint32_t reg = c.uleb();
                r.cfa = {register_offset, static_cast<std::uint8_t>(reg < 256 ? reg : 255),
                         static_cast<std::int32_t>(c.uleb()), nullptr};
                break;
            }
            case 0x0D: // def_cfa_register
                r.cfa.kind = register_offset;
                r.cfa.reg = static_cast<std::uint8_t>(c.uleb());
                break;
            case 0x0E: // def_cfa_offset
                r.cfa.value = static_cast<std::int32_t>(c.uleb());
                break;
            case 0x0F: // def_cfa_expression
                r.cfa = {cfa_expression, 0, 0, c.at};
                c.skip(c.uleb());
                break;
            case 0x10:   // expression
            case 0x16: { // val_expression
                const std::uint32_t column = c.uleb();
                block = c.at;
                c.skip(c.uleb());
                set_rule(r, column, op == 0x10 ? expression : val_expression, 0, 0, block);
                break;
            }
            case 0x11: { // offset_extended_sf
                const std::uint32_t column = c.uleb();
                set_rule(r, column, offset, c.sleb() * data_align, 0, nullptr);
                break;
            }
            case 0x12: { // def_cfa_sf
                const std::uint32_t reg = c.uleb();
                r.cfa = {register_offset, static_cast<std::uint8_t>(reg < 256 ? reg : 255), c.sleb() * data_align,
                         nullptr};
                break;
            }
            case 0x13: // def_cfa_offset_sf
                r.cfa.value = c.sleb() * data_align;
                break;
            case 0x14:   // val_offset
            case 0x15: { // val_offset_sf
                const std::uint32_t column = c.uleb();
                const std::int32_t factored = op == 0x14 ? static_cast<std::int32_t>(c.uleb()) : c.sleb();
                set_rule(r, column, val_offset, factored * data_align, 0, nullptr);
                break;
            }
            case 0x2E: // GNU_args_size: what the caller pushed; the CFA already accounts for it
                c.uleb();
                break;
            case 0x2F: { // GNU_negative_offset_extended
                const std::uint32_t column = c.uleb();
                set_rule(r, column, offset, -static_cast<std::int32_t>(c.uleb()) * data_align, 0, nullptr);
                break;
            }
            default:
                return false;
            }
        }
        if (!c.ok)
            return false;
        if (advances) {
            location += advance * cie.code_align;
            if (location > pc)
                return true;
        }
    }
    return true;
}

// The caller's registers by the rules of `r`; `limit` bounds the expression blocks the rules point to.
step apply(const row& r, const std::uint8_t* limit, registers& regs, safe_memory& memory) noexcept
{
    std::uint32_t cfa;
    if (r.cfa.kind == register_offset) {
        if (!regs.has(r.cfa.reg))
            return step::failed;
        cfa = regs.value[r.cfa.reg] + static_cast<std::uint32_t>(r.cfa.value);
    } else if (r.cfa.kind != cfa_expression || !evaluate(r.cfa.expr, limit, regs, memory, nullptr, cfa)) {
        return step::failed;
    }
    registers caller{};
    for (unsigned column = 0; column < register_count; ++column) {
        const rule& saved = r.saved[column];
        std::uint32_t value = 0;
        std::uint32_t address;
        switch (saved.kind) {
        case same_value:
            // Only the registers that calls preserve keep their values in the caller.
            if (column != ebx && column != ebp && column != esi && column != edi)
                continue;
            if (!regs.has(column))
                continue;
            value = regs.value[column];
            break;
        case offset:
            if (!memory.read(cfa + static_cast<std::uint32_t>(saved.value), value))
                return step::failed;
            break;
        case val_offset:
            value = cfa + static_cast<std::uint32_t>(saved.value);
            break;
        case in_register:
            if (!regs.has(saved.reg))
                continue;
            value = regs.value[saved.reg];
            break;
        case expression:
            if (!evaluate(saved.expr, limit, regs, memory, &cfa, address) || !memory.read(address, value))
                return step::failed;
            break;
        case val_expression:
            if (!evaluate(saved.expr, limit, regs, memory, &cfa, value))
                return step::failed;
            break;
        default: // undefined
            continue;
        }
        caller.set(column, value);
    }
    // The CFA is by definition the stack pointer at the call.
    caller.set(esp, cfa);
    regs = caller;
    return step::unwound;
}

} // namespace

namespace {

bool has_expression(rule_kind kind) noexcept
{
    return kind == expression || kind == val_expression || kind == cfa_expression;
}

// `r` in the form that can be kept, when its registers fit.
bool keep(const row& r, const std::uint8_t* limit, kept_rules& kept) noexcept
{
    kept = kept_rules{};
    kept.limit = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(limit));
    for (unsigned i = 0; i <= register_count; ++i) {
        const rule& from = i == 0 ? r.cfa : r.saved[i - 1];
        if (from.reg >= 16)
            return false;
        kept.kind_and_register[i] = static_cast<std::uint8_t>(from.kind | from.reg << 4);
        kept.value[i] = has_expression(from.kind) ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(from.expr))
                                                  : static_cast<std::uint32_t>(from.value);
    }
    return true;
}

// `r` as plain rules, when it is plain.
bool make_plain(const row& r, plain_rules& plain) noexcept
{
    if (r.cfa.kind != register_offset || r.cfa.reg >= register_count || r.cfa.value < INT16_MIN ||
        r.cfa.value > INT16_MAX)
        return false;
    plain = plain_rules{};
    plain.cfa_offset = static_cast<std::int16_t>(r.cfa.value);
    plain.cfa_register = r.cfa.reg;
    for (unsigned column = 0; column < register_count; ++column) {
        const rule& saved = r.saved[column];
        if (saved.kind == offset) {
            if (saved.value % 4 != 0 || saved.value / 4 < INT8_MIN || saved.value / 4 > INT8_MAX)
                return false;
            plain.offsets[column] = static_cast<std::int8_t>(saved.value / 4);
            plain.saved_mask |= static_cast<std::uint16_t>(1u << column);
        } else if (saved.kind == same_value) {
            // apply() carries over only the registers that calls preserve.
            if (column == ebx || column == ebp || column == esi || column == edi)
                plain.kept_mask |= static_cast<std::uint16_t>(1u << column);
        } else if (saved.kind != undefined) {
            return false;
        }
    }
    return true;
}

step follow_frame_pointer(registers& regs, safe_memory& memory) noexcept
{
    if (!regs.has(ebp))
        return step::failed;
    const std::uint32_t frame = regs.value[ebp];
    std::uint32_t saved[2]; // the caller's ebp, the return address
    if (frame < regs.value[esp] || frame % 4 != 0 || frame > UINT32_MAX - 8 || !memory.read(frame, saved))
        return step::failed;
    regs.known &= ~(1u << eax | 1u << ecx | 1u << edx);
    regs.set(ebp, saved[0]);
    regs.set(eip, saved[1]);
    regs.set(esp, frame + 8);
    return step::unwound;
}

} // namespace

step unwind(registers& regs, std::uint32_t pc, safe_memory& memory, plain_rules& plain, kept_rules& kept,
            learned& what) noexcept
{
    what = learned::nothing;
    const std::uint8_t* begin;
    const std::uint8_t* end;
    fde_info fde;
    if (pc == 0 || !find_eh_frame(pc, memory, begin, end) || !find_fde(begin, end, pc, fde)) {
        plain = plain_rules{};
        plain.cfa_register = frame_pointer_chain;
        what = learned::plain;
        return follow_frame_pointer(regs, memory);
    }
    row initial{};
    initial.cfa.kind = undefined;
    if (!run(cursor{fde.cie.program, fde.cie.program_end}, fde.cie, pc, fde.pc_begin, initial, initial))
        return step::failed;
    row current = initial;
    if (!run(cursor{fde.program, fde.program_end}, fde.cie, pc, fde.pc_begin, current, initial))
        return step::failed;
    const step result = apply(current, end, regs, memory);
    if (result == step::unwound)
        what = make_plain(current, plain) ? learned::plain : keep(current, end, kept) ? learned::kept : learned::nothing;
    return result;
}

step apply(const plain_rules& rules, registers& regs, safe_memory& memory) noexcept
{
    if (rules.cfa_register == frame_pointer_chain)
        return follow_frame_pointer(regs, memory);
    // The same as apply() of the row, by the masks.
    if (!regs.has(rules.cfa_register))
        return step::failed;
    const std::uint32_t cfa = regs.value[rules.cfa_register] + static_cast<std::uint32_t>(std::int32_t{rules.cfa_offset});
    std::uint32_t saved[register_count];
    for (unsigned mask = rules.saved_mask; mask != 0; mask &= mask - 1) {
        const unsigned column = static_cast<unsigned>(__builtin_ctz(mask));
        if (!memory.read(cfa + static_cast<std::uint32_t>(4 * std::int32_t{rules.offsets[column]}), saved[column]))
            return step::failed;
    }
    for (unsigned mask = rules.saved_mask; mask != 0; mask &= mask - 1) {
        const unsigned column = static_cast<unsigned>(__builtin_ctz(mask));
        regs.value[column] = saved[column];
    }
    regs.known = (regs.known & rules.kept_mask) | rules.saved_mask;
    regs.set(esp, cfa);
    return step::unwound;
}

step apply(const kept_rules& rules, registers& regs, safe_memory& memory) noexcept
{
    row r;
    for (unsigned i = 0; i <= register_count; ++i) {
        rule& to = i == 0 ? r.cfa : r.saved[i - 1];
        to.kind = static_cast<rule_kind>(rules.kind_and_register[i] & 0x0F);
        to.reg = static_cast<std::uint8_t>(rules.kind_and_register[i] >> 4);
        const bool expressed = has_expression(to.kind);
        to.value = expressed ? 0 : static_cast<std::int32_t>(rules.value[i]);
        to.expr = expressed ? reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(rules.value[i])) : nullptr;
    }
    return apply(r, reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(rules.limit)), regs, memory);
}

} // namespace velto::stacktrace::detail::cfi
