#include "catalogue/catalogue_load.h"

#include "catalogue/catalogue_file.h"

namespace qw {

std::vector<HttpHeader> CatalogueRequestHeaders() {
    return {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
}

CatalogueFetch FetchCatalogue(Http& http, const std::string& softUrl, const CatalogueTrust& trust) {
    CatalogueFetch out;
    const std::string address = softUrl + kCatalogueFileName;
    http.ForgetCached(address);
    const HttpResponse response = http.Get(address, CatalogueRequestHeaders());
    if (!response.ok()) return out;
    out.check = CheckFetchedCatalogue(http, address, response.body, trust);
    const bool signedCatalogue = out.check.verdict == CatalogueVerdict::Accepted;
    if (!signedCatalogue && out.check.verdict != CatalogueVerdict::AcceptedUnsigned) return out;
    auto entries = ParseCatalogue(response.body);
    if (!entries) return out;
    out.failed = false;
    for (auto& e : *entries) {
        e.HashRequired = signedCatalogue;
        FetchedEntry fetched{std::move(e), std::nullopt};
        if (IsWebAddress(fetched.entry.PictureUrl)) {
            HttpResponse picture = http.Get(fetched.entry.PictureUrl, CatalogueRequestHeaders());
            if (picture.ok()) fetched.picture = std::move(picture.body);
        }
        out.entries.push_back(std::move(fetched));
    }
    return out;
}

}  // namespace qw
