// Test support: replaces one imported function of a loaded module by patching its import address
// table, so that a test can make a platform call fail while the library runs its shipped code path.
//
//   velto::test::import_patch qpc(module, "kernel32.dll", "QueryPerformanceCounter", &fake_qpc);
//   ... the module now calls fake_qpc; the destructor restores the original ...
#ifndef VELTO_TESTS_SUPPORT_IMPORT_PATCH_HPP
#define VELTO_TESTS_SUPPORT_IMPORT_PATCH_HPP

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace velto::test {

class import_patch {
public:
    // module: the importing module (for example GetModuleHandleW(L"velto_chrono_debug.dll"));
    // dll: the exporting DLL's name, compared without regard to case; function: the imported name.
    template <class F>
    import_patch(HMODULE module, const char* dll, const char* function, F* replacement)
        : slot_(find_slot(module, dll, function))
    {
        original_ = *slot_;
        write(reinterpret_cast<void*>(replacement));
    }

    import_patch(const import_patch&) = delete;
    import_patch& operator=(const import_patch&) = delete;

    ~import_patch() { write(original_); }

    // The function the module imported before the patch, for fakes that pass calls through.
    template <class F>
    F* original() const
    {
        return reinterpret_cast<F*>(original_);
    }

private:
    static void** find_slot(HMODULE module, const char* dll, const char* function)
    {
        if (module == nullptr)
            throw std::invalid_argument("import_patch: module not loaded");
        auto* base = reinterpret_cast<unsigned char*>(module);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (dir.VirtualAddress == 0)
            throw std::invalid_argument("import_patch: module has no imports");
        for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name;
             ++desc) {
            if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0)
                continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        throw std::invalid_argument(std::string("import_patch: no import of ") + dll + "!" + function);
    }

    void write(void* value)
    {
        DWORD old = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), old, &old);
    }

    void** slot_;
    void* original_;
};

} // namespace velto::test

#endif // VELTO_TESTS_SUPPORT_IMPORT_PATCH_HPP
