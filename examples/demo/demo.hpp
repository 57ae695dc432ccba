// The demo is a list of sections, one file per library under sections/, each registering itself.
#ifndef VELTO_EXAMPLES_DEMO_HPP
#define VELTO_EXAMPLES_DEMO_HPP

namespace demo {

// Registers a section; sections run in ascending order, then by title.
bool add_section(int order, const char* title, void (*run)());

} // namespace demo

#define VELTO_DEMO_CAT2(a, b) a##b
#define VELTO_DEMO_CAT(a, b) VELTO_DEMO_CAT2(a, b)

// VELTO_DEMO_SECTION(order, "title") { ...body printing to std::cout... }
#define VELTO_DEMO_SECTION(order, title)                                                                 \
    static void VELTO_DEMO_CAT(demo_section_, __LINE__)();                                               \
    [[maybe_unused]] static const bool VELTO_DEMO_CAT(demo_registered_, __LINE__) =                      \
        ::demo::add_section(order, title, &VELTO_DEMO_CAT(demo_section_, __LINE__));                     \
    static void VELTO_DEMO_CAT(demo_section_, __LINE__)()

#endif // VELTO_EXAMPLES_DEMO_HPP
