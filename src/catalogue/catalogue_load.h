#pragma once
// The network half of the catalogue load, run on the check page's worker: the catalogue
// file and every entry's picture, fetched and parsed, nothing shown.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_entry.h"
#include "catalogue/catalogue_signature.h"
#include "platform/api/clock.h"
#include "platform/api/http.h"

namespace qw {

// What a server may make the load cost. The catalogue is a few kilobytes of text and a
// picture is shown at 81 x 57: the caps leave room for generous files and stop a server that
// sends without end. The pictures share one time budget, so a dead picture host holds the
// check page for that long at most, however many entries name it.
inline constexpr size_t kCatalogueMaxBytes = 1 << 20;
inline constexpr int kCatalogueDeadlineMs = 60000;
inline constexpr size_t kPictureMaxBytes = 2 << 20;
inline constexpr int kPicturesBudgetMs = 15000;

// The request headers of every fetch: what the program has always sent.
std::vector<HttpHeader> CatalogueRequestHeaders();

struct FetchedEntry {
    CatalogueEntry entry;                // code page 936 texts
    std::optional<std::string> picture;  // the picture's bytes; nullopt when the fetch failed
};

struct CatalogueFetch {
    bool failed = true;  // the file could not be fetched, was refused by its signature, or has no line
    CatalogueSignatureCheck check;  // the signature's verdict (Unreachable when nothing was fetched)
    std::vector<FetchedEntry> entries;
};

// Forgets the cached copy of softUrl + "xitongbiao.txt", fetches it, judges it by its
// signature (fetched under the same caps and deadline), parses it, then fetches each entry's
// picture while the pictures' budget lasts (measured on `clock`). Nothing of a refused
// catalogue is parsed; under a good signature every entry needs its hash to be downloaded.
// Once `stop` is raised no further fetch starts; the pictures not fetched stay empty.
CatalogueFetch FetchCatalogue(Http& http, Clock& clock, const std::string& softUrl, const CatalogueTrust& trust,
                              const std::atomic<bool>& stop);

}  // namespace qw
