#pragma once
// The network half of the catalogue load, run on the check page's worker: the catalogue
// file and every entry's picture, fetched and parsed, nothing shown.
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_entry.h"
#include "catalogue/catalogue_signature.h"
#include "platform/api/http.h"

namespace qw {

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
// signature, parses it, then fetches each entry's picture. Nothing of a refused catalogue is
// parsed; under a good signature every entry needs its hash to be downloaded.
CatalogueFetch FetchCatalogue(Http& http, const std::string& softUrl, const CatalogueTrust& trust);

}  // namespace qw
