// A stand-in for a just-in-time debugger, registered as the "Debugger" command line by the tests:
//   prg_exec_monitor_fake_debugger signal <pid> <event> ...   signals the event, as a debugger does
//                                                             once attached
//   prg_exec_monitor_fake_debugger exit <pid> <event> ...     exits without signalling
// The numbers may be decimal or hexadecimal (0x...). Exit code 0 on success.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    unsigned long pid = std::strtoul(argv[2], nullptr, 0);
    auto event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoul(argv[3], nullptr, 0)));
    if (pid == 0)
        return 3;
    if (std::strcmp(argv[1], "signal") == 0)
        return SetEvent(event) ? 0 : 1;
    return 0;
}
