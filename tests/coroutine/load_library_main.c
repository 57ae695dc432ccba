/* test_load_library <dll>: loads the DLL and exits with 0, or with the loader's error code. */
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 255;
    return LoadLibraryA(argv[1]) ? 0 : (int)GetLastError();
}
