// The date-time library is a placeholder: its one export exists so that applications built against
// it link and load.
#ifndef VELTO_DATE_TIME_DUMMY_HPP
#define VELTO_DATE_TIME_DUMMY_HPP

#include <velto/date_time/config.hpp>

namespace velto::gregorian {

VELTO_DATE_TIME_DECL void date_time_dummy_exported_function();

} // namespace velto::gregorian

#endif // VELTO_DATE_TIME_DUMMY_HPP
