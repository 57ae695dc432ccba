/*
 * Calls date_time_dummy_exported_function and reports that it returned, showing that the library
 * links and loads.
 */
#include "../demo.hpp"

#include <velto/date_time/dummy.hpp>

#include <iostream>

VELTO_DEMO_SECTION(120, "date_time: the placeholder library loads")
{
    velto::gregorian::date_time_dummy_exported_function();
    std::cout << "   velto::gregorian::date_time_dummy_exported_function() returned\n";
}
