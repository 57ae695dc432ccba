// A DLL with debug information that the resolution tests load and unload again: what was said of
// its addresses must not outlive it.
extern "C" __declspec(dllexport) int test_unloadable_function(int value)
{
    return value * 3 + 1;
}
