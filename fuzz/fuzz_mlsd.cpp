// Machine listing text of any shape: every line is read by its facts, and the columns
// stay parallel.
#include "Mlsd.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is cut at each newline, and the piece after the last one is kept even when empty,
    // so "a\nb\n" gives "a", "b" and "".
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ListingColumns columns;
    size_t start = 0;
    // The loop always ends through the break, once no newline is left.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        columns.names.emplace_back(text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // After the parse, each column must hold one entry per name, and no name may be empty, "." or
    // "..", or hold a slash. std::abort turns a broken rule into a crash the fuzzer reports.
    Mlsd::ParseListing(columns);
    for (const ListingTexts* l :
         {&columns.sizes, &columns.types, &columns.dates, &columns.times, &columns.linkTargets,
          &columns.attributes, &columns.owners, &columns.groups}) {
        if (l->size() != columns.names.size()) std::abort();
    }
    for (const std::string& name : columns.names) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            std::abort();
    }
    return 0;
}
