// The catalogue page ScrollBox4: the list of images built from the server's catalogue, its
// loading cover, the rows' download buttons and the selection of an image.
#include "catalogue/catalogue_file.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kLoading = "正在读取服务器数据，请稍候....";
constexpr const char* kLoadFailed = "错误：连接服务器失败，请稍候再试！";
constexpr const char* kList = "ScrollBox5";
// The number is the same colour with red in the lowest byte: 67 + 151 * 256 + 250 * 65536 =
// 16422723.
constexpr Colour kTitleBlue = Rgb(67, 151, 250);  // 16422723
constexpr int kRowHeight = 64;

Control RowEdit(const std::string& name, Rect bounds, const std::string& text) {
    Control c = EditBox(name, kList, bounds, text);
    c.readOnly = true;
    c.border = false;
    return c;
}

// The number in a row control's name: "azxtla205" -> 205.
int RowNumber(const std::string& name, const std::string& prefix) {
    // A name equal to the bare prefix has no number and gives -1, as does one with a different
    // beginning.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        // The limit is tested before multiplying: the largest n let through is 100000000, which
        // becomes at most 1000000009 and still fits an int.
        if (name[i] < '0' || name[i] > '9' || n > 100000000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

void MainForm::BuildCataloguePage() {
    const std::string page = "ScrollBox4";
    // These two stay hidden and serve as stock: the rows' buttons copy their picture from Image66,
    // and from Image67 while the mouse is over them.
    Add(Picture("Image66", page, {636, 400, 88, 33}, "DOWNLOAD_BUTTON", false));
    Add(Picture("Image67", page, {636, 400, 88, 33}, "DOWNLOAD_BUTTON_HOT", false));
    Control loading = TextLabel("Label31", "ScrollBox6", {0, 160, 777, 12}, kLoading);
    loading.alignment = Alignment::Center;
    Add(loading);
    Add(HiddenButton("Button2", page, {0, 0, 75, 25}, "Button2"));
    OnClick("Button2", [this] { Button2Click(); });
    BuildDownloadView();
}

// Loads the catalogue in one go on the calling thread, with a stop flag that stays false. The
// check page splits the same three steps, with the fetch on a worker thread.
void MainForm::Button2Click() {
    if (!BeginCatalogueLoad()) return;
    const std::atomic<bool> never{false};
    FinishCatalogueLoad(
        FetchCatalogue(ctx_.platform.http, ctx_.platform.clock, ctx_.state.SoftUrl, CatalogueTrustNow(), never));
}

CatalogueTrust MainForm::CatalogueTrustNow() {
    return CatalogueTrustFor(ctx_.platform, ctx_.state.WorkDir, ctx_.state.CatalogueKey,
                             ctx_.state.CatalogueUnsigned != 0);
}

// Prepares a load, or returns false when the list already holds a control, so that rows are not
// built twice. It touches controls and therefore belongs on the window's thread, before the fetch.
bool MainForm::BeginCatalogueLoad() {
    for (const Control& c : controls())
        if (c.parent == kList) return false;
    SetTextColour("Label31", kBlack);
    SetCaption("Label31", kLoading);
    Show("ScrollBox6");
    rowCursor_ = 0;
    return true;
}

// Turns a finished fetch into rows, on the window's thread. True means at least one row is there;
// on failure the cover comes back with the refusal's own text, or with the connection error if the
// verdict has none.
bool MainForm::FinishCatalogueLoad(const CatalogueFetch& fetch) {
    // Kept before any early return, because Timer1Timer reads it to explain a failed check.
    catalogueVerdict_ = fetch.check.verdict;
    const char* refusal = CatalogueRefusalText(fetch.check.verdict);
    const auto fail = [this, refusal] {
        SetTextColour("Label31", kRed);
        SetCaption("Label31", refusal ? refusal : kLoadFailed);
        Show("ScrollBox6");
        return false;
    };
    if (fetch.failed) return fail();
    // Taken: an older catalogue is refused from now on, whatever comes of its rows.
    if (fetch.check.verdict == CatalogueVerdict::Accepted)
        if (const auto key = ParseMinisignKey(ctx_.state.CatalogueKey))
            KeepCatalogueSequence(ctx_.platform, ctx_.state.WorkDir, *key, fetch.check.sequence);
    for (const FetchedEntry& f : fetch.entries)
        if (!AddCatalogueRow(EntryToUtf8(ctx_.platform.codec, f.entry), f.picture)) return fail();
    Hide("ScrollBox6");
    Damage(kList);
    return !entries_.empty();
}

// Builds one row. Its place comes from rowCursor_, the names of most controls from the entry's
// Number. The third row, r = 2, has top 128, so its title sits at 144, its button at 150 and its
// dividing line at 196.
bool MainForm::AddCatalogueRow(const CatalogueEntry& entry, const std::optional<std::string>& picture) {
    const int r = rowCursor_;
    const int n = entry.Number;
    const int top = kRowHeight * r;
    // Each control is built on its own: one that cannot be made leaves the rest of the row.
    const auto guarded = [](auto&& build) {
        try {
            build();
        } catch (const std::exception&) {
        }
    };
    guarded([&] {
        Control pic = Picture(RowName("syspic", n), kList, {8, 8 + top, 81, 57}, "");
        pic.stretch = true;
        pic.hint = entry.Description;
        // Decoded here, on the window's thread; bytes that are no JPEG leave it empty.
        if (picture)
            if (auto decoded = DecodeJpeg(*picture, pic.bounds.width, pic.bounds.height))
                pic.pixels = std::make_shared<const RgbPicture>(std::move(*decoded));
        Add(std::move(pic));
    });
    guarded([&] {
        Control title = RowEdit(RowName("sysnames", n), {104, 16 + top, 300, 16}, entry.Name);
        title.font.bold = true;
        title.font.height = 13;  // size 10
        title.textColour = kTitleBlue;
        Add(std::move(title));
    });
    guarded([&] { Add(RowEdit(RowName("css", n), {104, 42 + top, 300, 16}, entry.Description)); });
    guarded([&] { Add(RowEdit(RowName("csstt", n), {460, 16 + top, 121, 16}, entry.RightTopText)); });
    guarded([&] { Add(RowEdit(RowName("dxssiz", n), {460, 42 + top, 121, 16}, entry.RightBottomText)); });
    guarded([&] {
        // Starts with the normal picture; RowMouseMove and RowMouseLeave swap it later.
        Control button = Picture(RowName("dnwsyss", n), kList, {636, 22 + top, 88, 33}, at("Image66").picture);
        button.stretch = true;
        button.hint = entry.Description;  // kept, not shown: the label above takes the mouse
        Add(std::move(button));
    });
    guarded([&] {
        Add(ClickArea(RowName("azxtla", n), kList, {636, 22 + top, 88, 33}));
        // Captures the number, not the entry: entries_ is still growing, and growth can move its
        // elements. RowClick looks the entry up when the click comes.
        OnClick(RowName("azxtla", n), [this, n] { RowClick(n); });
    });
    // The dividing line is the one control a row cannot do without: if it fails, the load stops
    // and the entry is not recorded. It is named by position, h0 and h1, not by Number.
    try {
        Control line;
        line.name = "h" + std::to_string(r);
        line.kind = ControlKind::Bevel;
        line.parent = kList;
        line.bounds = {8, 68 + top, 710, 2};
        Add(std::move(line));
    } catch (const std::exception&) {
        return false;
    }
    // Recorded last, so entries_ holds only rows that got through the steps above.
    entries_.push_back(entry);
    rowCursor_ = r + 1;
    return true;
}

void MainForm::RowMouseMove(int number) {
    const std::string button = RowName("dnwsyss", number);
    // The button may be missing, since a failure in building it is swallowed; then there is
    // nothing to repaint.
    if (find(button)) SetPicture(button, at("Image67").picture);
}

void MainForm::RowMouseLeave(int number) {
    const std::string button = RowName("dnwsyss", number);
    if (find(button)) SetPicture(button, at("Image66").picture);
}

// The loop runs to the end, so if two entries share a number the later one is taken. An entry that
// CheckEntry refuses shows its reason and starts no download.
void MainForm::RowClick(int number) {
    const CatalogueEntry* entry = nullptr;
    for (const auto& e : entries_)
        if (e.Number == number) entry = &e;
    if (!entry) return;
    ctx_.state.DownloadInProgress = 0;
    ChosenDownloadUrl = entry->DownloadUrl;
    ImageFileName = entry->FileName;
    ChosenImageSha256 = entry->Sha256;
    const EntryRefusal refusal = CheckEntry(ctx_.platform.codec, *entry);
    if (refusal != EntryRefusal::None) {
        ctx_.platform.dialogs.ShowMessage(kQuestionCaption, RefusalText(refusal), MessageIcon::Information);
        return;
    }
    DownloadSelectedImage();
}

void MainForm::MouseMove(const std::string& name) {
    Form::MouseMove(name);
    // For azxtla205 this gives 205 and lights that row's button; other names give -1 and pass by.
    if (const int n = RowNumber(name, "azxtla"); n >= 0) RowMouseMove(n);
    // A leave notice can be missed when the mouse moves fast; the background puts the frame right.
    if (name == "Image1")
        for (const char* hover : {"Image4", "Image5", "Image13", "Image14", "Image15", "Image16", "Image19", "Image21"})
            Hide(hover);
}

void MainForm::MouseLeave(const std::string& name) {
    Form::MouseLeave(name);
    if (const int n = RowNumber(name, "azxtla"); n >= 0) RowMouseLeave(n);
}

}  // namespace qw::ui
