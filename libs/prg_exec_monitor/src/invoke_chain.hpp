// Runs the monitored function through the exception-translator chain.
#ifndef VELTO_LIBS_PRG_EXEC_MONITOR_SRC_INVOKE_CHAIN_HPP
#define VELTO_LIBS_PRG_EXEC_MONITOR_SRC_INVOKE_CHAIN_HPP

#include <velto/prg_exec_monitor/function.hpp>
#include <velto/prg_exec_monitor/shared_ptr.hpp>
#include <velto/prg_exec_monitor/translator_holder.hpp>

namespace velto::detail {

// The head's invoke of f, or f itself when the chain is empty.
inline int invoke_chain(const shared_ptr<translator_holder_base>& translators, const function<int()>& f)
{
    return translators ? translators->invoke(f) : f();
}

} // namespace velto::detail

#endif // VELTO_LIBS_PRG_EXEC_MONITOR_SRC_INVOKE_CHAIN_HPP
