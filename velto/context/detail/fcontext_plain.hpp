// The switch routines under their plain, unmangled export names (cdecl), for callers that bind to
// them by name. They behave exactly as the functions of velto::context::detail (fcontext.hpp). Kept
// out of fcontext.hpp: both sets take transfer_t, so unqualified calls would find both.
#ifndef VELTO_CONTEXT_DETAIL_FCONTEXT_PLAIN_HPP
#define VELTO_CONTEXT_DETAIL_FCONTEXT_PLAIN_HPP

#include <velto/context/config.hpp>
#include <velto/context/detail/fcontext.hpp>

#include <cstddef>

extern "C" {
VELTO_CONTEXT_DECL velto::context::detail::fcontext_t make_fcontext(
    void* top, std::size_t size, void (*fn)(velto::context::detail::transfer_t));
VELTO_CONTEXT_DECL velto::context::detail::transfer_t jump_fcontext(velto::context::detail::fcontext_t to,
                                                                   void* data);
VELTO_CONTEXT_DECL velto::context::detail::transfer_t ontop_fcontext(
    velto::context::detail::fcontext_t to, void* data,
    velto::context::detail::transfer_t (*fn)(velto::context::detail::transfer_t));
}

#endif // VELTO_CONTEXT_DETAIL_FCONTEXT_PLAIN_HPP
