/*
 * Defines one empty function in velto::gregorian; it computes and calls nothing.
 */
#include <velto/date_time/dummy.hpp>

namespace velto::gregorian {

void date_time_dummy_exported_function() {}

} // namespace velto::gregorian
