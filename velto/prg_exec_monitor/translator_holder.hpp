// The exception-translator chain of the execution monitor. Each holder runs the rest of the chain (or,
// at its end, the monitored function) and handles the exceptions of one type that come out of it. The
// most recently registered holder is the head of the chain and is invoked first, so the holders
// registered before it meet an exception before it does.
#ifndef VELTO_PRG_EXEC_MONITOR_TRANSLATOR_HOLDER_HPP
#define VELTO_PRG_EXEC_MONITOR_TRANSLATOR_HOLDER_HPP

#include <velto/prg_exec_monitor/basic_cstring.hpp>
#include <velto/prg_exec_monitor/config.hpp>
#include <velto/prg_exec_monitor/function.hpp>
#include <velto/prg_exec_monitor/shared_ptr.hpp>

#include <string>
#include <typeinfo>
#include <utility>

namespace velto::detail {

class VELTO_PRG_EXEC_MONITOR_DECL translator_holder_base {
public:
    // Links in front of next, with a copy of tag.
    translator_holder_base(shared_ptr<translator_holder_base> next, unit_test::const_string tag);
    translator_holder_base(const translator_holder_base& other);
    translator_holder_base& operator=(const translator_holder_base& other);
    virtual ~translator_holder_base();

    // Runs the rest of the chain, or f at the end of it, translating this holder's exceptions.
    virtual int invoke(const function<int()>& f) = 0;

    // Unlinks every holder of the chain from here on that translates exception_type; returns the new
    // head of this part of the chain (self, or what follows it).
    virtual shared_ptr<translator_holder_base> erase(shared_ptr<translator_holder_base> self,
                                                     const std::type_info& exception_type) = 0;

    // The same for every holder registered with tag.
    shared_ptr<translator_holder_base> erase(shared_ptr<translator_holder_base> self, unit_test::const_string tag);

protected:
    shared_ptr<translator_holder_base> next;
    std::string tag;
};

// A holder that hands exceptions of type Exception to a translator. The translator typically throws
// a replacement (an exception the monitor reports readably); when it returns, the original exception
// goes on to the rest of the monitor.
template <class Exception, class Translator>
class translator_holder final : public translator_holder_base {
public:
    translator_holder(Translator translator, shared_ptr<translator_holder_base> next, unit_test::const_string tag)
        : translator_holder_base(std::move(next), tag), translator_(std::move(translator))
    {
    }

    int invoke(const function<int()>& f) override
    {
        try {
            return next ? next->invoke(f) : f();
        } catch (const Exception& e) {
            translator_(e);
            throw;
        }
    }

    using translator_holder_base::erase;

    shared_ptr<translator_holder_base> erase(shared_ptr<translator_holder_base> self,
                                             const std::type_info& exception_type) override
    {
        if (next)
            next = next->erase(next, exception_type);
        return exception_type == typeid(Exception) ? next : self;
    }

private:
    Translator translator_;
};

} // namespace velto::detail

#endif // VELTO_PRG_EXEC_MONITOR_TRANSLATOR_HOLDER_HPP
