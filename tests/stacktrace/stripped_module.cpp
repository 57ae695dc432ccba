#include "stripped_module.hpp"

extern "C" void test_call_back(void (*function)(void*), void* argument)
{
    function(argument);
    asm volatile("" ::: "memory"); // keeps this frame on the stack: no tail call
}
