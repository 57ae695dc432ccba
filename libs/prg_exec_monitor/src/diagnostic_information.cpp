/*
 * Builds an exception's diagnostic text: a header with throw location, dynamic type and what()
 * text, followed by the records in its store. The store keeps the text, so a what() equal to that
 * text is returned without rebuilding it.
 */
#include "diagnostic_information.hpp"

#include "error_info_store.hpp"
#include "type_name.hpp"

#include <exception>

namespace velto::detail {

namespace {

std::string header_of(const velto::exception& e, const std::exception* std_part, const char* what)
{
    std::string header;
    const char* file = e.throw_file();
    const char* function = e.throw_function();
    int line = e.throw_line();
    // The location is called unknown only when all three are unset; a function with no file, for
    // example, gives just "Throw in function f".
    if (file == nullptr && line == -1 && function == nullptr) {
        header = "Throw location unknown (consider using VELTO_THROW_EXCEPTION)\n";
    } else {
        if (file) {
            header += file;
            if (line != -1)
                header += '(' + std::to_string(line) + "): ";
        }
        header += "Throw in function ";
        header += function ? function : "(unknown)";
        header += '\n';
    }
    header += "Dynamic exception type: ";
    header += readable_type_name(typeid(e));
    header += '\n';
    // The what() line appears only for exceptions that also derive from std::exception, and shows
    // "(null)" when what() returned null.
    if (std_part != nullptr) {
        header += "std::exception::what: ";
        header += what ? what : "(null)";
        header += '\n';
    }
    return header;
}

} // namespace

std::string diagnostic_information(const velto::exception& e)
{
    const auto* std_part = dynamic_cast<const std::exception*>(&e);
    const char* what = std_part ? std_part->what() : nullptr;
    auto& store = e.info_store();
    // An exception whose what() is the text its store made last has been described already.
    if (what != nullptr && store && store->diagnostic_information(nullptr) == what)
        return what;

    std::string header = header_of(e, std_part, what);
    // Assigning through the reference attaches the new store to e itself, so e keeps the text made
    // below.
    if (!store)
        store = error_info_store::create();
    const char* text = store->diagnostic_information(header.c_str());
    return *text ? std::string(text) : header;
}

} // namespace velto::detail
