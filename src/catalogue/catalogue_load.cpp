/*
 * Turns the server's catalogue into entries with their pictures, one request after another. The
 * fetched bytes must pass the signature check before they are parsed, and pictures come last. The
 * result starts out as failed and loses that mark only once parsing has succeeded, so each early
 * return already carries the right answer.
 */
#include "catalogue/catalogue_load.h"

#include "catalogue/catalogue_file.h"

namespace qw {

std::vector<HttpHeader> CatalogueRequestHeaders() {
    return {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
}

CatalogueFetch FetchCatalogue(Http& http, Clock& clock, const std::string& softUrl, const CatalogueTrust& trust,
                              const std::atomic<bool>& stop) {
    CatalogueFetch out;
    const std::string address = softUrl + kCatalogueFileName;
    http.ForgetCached(address);
    if (stop.load(std::memory_order_acquire)) return out;
    const HttpResponse response =
        http.Get(address, CatalogueRequestHeaders(), HttpLimits{kCatalogueMaxBytes, kCatalogueDeadlineMs});
    if (!response.ok() || stop.load(std::memory_order_acquire)) return out;
    out.check = CheckFetchedCatalogue(http, address, response.body, trust);
    const bool signedCatalogue = out.check.verdict == CatalogueVerdict::Accepted;
    if (!signedCatalogue && out.check.verdict != CatalogueVerdict::AcceptedUnsigned) return out;
    auto entries = ParseCatalogue(response.body);
    if (!entries) return out;
    out.failed = false;
    const uint32_t picturesStarted = clock.TickCount();
    for (auto& e : *entries) {
        e.HashRequired = signedCatalogue;
        // The entry is moved out of e here, so its picture address is read from fetched.entry
        // below.
        FetchedEntry fetched{std::move(e), std::nullopt};
        const auto spent = static_cast<int32_t>(clock.TickCount() - picturesStarted);
        // The unsigned subtraction survives a wrap of the tick count; a difference that reads as
        // negative counts as the whole budget. With 4000 ms spent, the next picture gets a
        // deadline of 11000 ms.
        const int left = kPicturesBudgetMs - (spent < 0 ? kPicturesBudgetMs : spent);
        if (IsWebAddress(fetched.entry.PictureUrl) && left > 0 && !stop.load(std::memory_order_acquire)) {
            HttpResponse picture =
                http.Get(fetched.entry.PictureUrl, CatalogueRequestHeaders(), HttpLimits{kPictureMaxBytes, left});
            if (picture.ok()) fetched.picture = std::move(picture.body);
        }
        out.entries.push_back(std::move(fetched));
    }
    return out;
}

}  // namespace qw
