/*
 * Builds and prunes a singly linked chain of exception translators. Each node holds the next node
 * by shared_ptr and keeps a copy of its tag in a string of its own. erase first prunes the rest of
 * the chain, then drops its own node if the tag matches, and returns the new head.
 */
#include <velto/prg_exec_monitor/translator_holder.hpp>

#include <utility>

namespace velto::detail {

translator_holder_base::translator_holder_base(shared_ptr<translator_holder_base> next, unit_test::const_string tag)
    : next(std::move(next)), tag(tag.begin(), tag.end())
{
}

translator_holder_base::translator_holder_base(const translator_holder_base& other) = default;
translator_holder_base& translator_holder_base::operator=(const translator_holder_base& other) = default;
translator_holder_base::~translator_holder_base() = default;

shared_ptr<translator_holder_base> translator_holder_base::erase(shared_ptr<translator_holder_base> self,
                                                                 unit_test::const_string tag)
{
    if (next)
        next = next->erase(next, tag);
    // Every node with a matching tag is dropped. For example, erasing "a" from a→b→a leaves b as
    // the head.
    return unit_test::const_string(this->tag) == tag ? next : self;
}

} // namespace velto::detail
