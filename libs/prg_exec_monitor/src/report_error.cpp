/*
 * Formats reports into a fixed buffer on the stack, then throws them as execution_exceptions that
 * own their text, and attaches stacks to them. Both report_error overloads format the message and
 * pass it to throw_report. throw_report copies the text into shared storage and hands that storage
 * to the exception it throws, so the text lives as long as any copy of the report.
 * execution_exception_access writes the exception's private text_ and stack_.
 */
#include "report_error.hpp"

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace velto::detail {

// Writes the private members that the public constructor does not set.
struct execution_exception_access {
    static void own_text(execution_exception& e, shared_ptr<const std::string> text) noexcept
    {
        e.text_ = std::move(text);
    }
    static void set_stack(execution_exception& e, shared_ptr<const std::vector<const void*>> stack) noexcept
    {
        e.stack_ = std::move(stack);
    }
};

namespace {

constexpr std::size_t buffer_size = 4096;

// The last resort when the report's own storage cannot be allocated: then reports made at the same
// time on several threads may overwrite each other here.
char out_of_memory_buffer[buffer_size];

execution_exception::location location_of(const velto::exception* source)
{
    if (source == nullptr)
        return execution_exception::location();
    int line = source->throw_line();
    return execution_exception::location(source->throw_file(), line > 0 ? static_cast<std::size_t>(line) : 0,
                                         source->throw_function());
}

using message_buffer = char[buffer_size];

void format_message(message_buffer& buffer, const char* format, std::va_list args) noexcept
{
    // One byte short of the buffer, and the last byte zeroed as well: at most 4094 characters.
    std::vsnprintf(buffer, buffer_size - 1, format, args);
    // vsnprintf stops at 4094 characters plus its terminator, and this byte stays zero as well.
    buffer[buffer_size - 1] = '\0';
}

[[noreturn]] void throw_report(execution_exception::error_code code, const velto::exception* source,
                               const message_buffer& message)
{
    execution_exception::location where = location_of(source);
    shared_ptr<const std::string> text;
    try {
        // Copied into a string of its own, because the formatted buffer lies on the stack of
        // report_error and goes away with the throw.
        text = shared_ptr<const std::string>(new std::string(message));
    } catch (const std::bad_alloc&) {
        // Copies the whole buffer, terminator included, so the report can refer to
        // out_of_memory_buffer; it then owns no text.
        std::memcpy(out_of_memory_buffer, message, buffer_size);
        throw execution_exception(code, unit_test::const_string(out_of_memory_buffer), where);
    }
    // The report first refers to *text, then takes ownership of it, so the reference stays valid
    // in every copy of the thrown exception.
    execution_exception report(code, unit_test::const_string(*text), where);
    execution_exception_access::own_text(report, std::move(text));
    throw report;
}

} // namespace

// source may be null, and the report then has no location.
void report_error(execution_exception::error_code code, const velto::exception* source, const char* format, ...)
{
    message_buffer message;
    std::va_list args;
    va_start(args, format);
    format_message(message, format, args);
    va_end(args);
    throw_report(code, source, message);
}

void report_error(execution_exception::error_code code, const char* format, ...)
{
    message_buffer message;
    std::va_list args;
    va_start(args, format);
    format_message(message, format, args);
    va_end(args);
    throw_report(code, nullptr, message);
}

void attach_stack(execution_exception& report, const void* const* frames, std::size_t count) noexcept
{
    shared_ptr<const std::vector<const void*>> stack;
    // With no frames, stack stays null, and set_stack replaces any earlier stack with none.
    if (count != 0) {
        try {
            stack = shared_ptr<const std::vector<const void*>>(new std::vector<const void*>(frames, frames + count));
        } catch (const std::bad_alloc&) {
        }
    }
    // Also reached with a null stack when allocating the vector failed.
    execution_exception_access::set_stack(report, std::move(stack));
}

} // namespace velto::detail
